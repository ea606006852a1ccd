// Constants shared by the proposals, their ratios and the relabelling.
#ifndef VELQUOR_SAMPLER_CONSTANTS_H
#define VELQUOR_SAMPLER_CONSTANTS_H

#include "likelihood/model.h"
#include "ward/ward_constants.h"

namespace velquor {

// Probability that a proposed colonisation is an importation.
constexpr double kImportProb = 0.3;
// Probability that a proposed importation founds a group of its own.
constexpr double kOwnGroupProb = 0.4;
// Running minimum of the admission search of the group relabelling.
constexpr int kNoCandidate = kNoDay;

// Step-size tuning.
constexpr int kTuneEvery = 1000;
constexpr int kAcceptLow = 200;
constexpr int kAcceptHigh = 400;
constexpr double kShrink = 0.8;
constexpr double kGrow = 1.25;

// Starting values of p, z, beta, gamma, gamma_G, tpar.
constexpr double kStartParams[kNumParams] = {0.05, 0.75, 0.005, 0.1, 0.05, 0.8};

}  // namespace velquor

#endif
