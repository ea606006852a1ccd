// Constants of the sampler's driver: its starting values and the tuning of
// the random-walk step sizes.  The chances of the augmentation proposals are
// in proposal/common/choices.h.
#ifndef VELQUOR_SAMPLER_CONSTANTS_H
#define VELQUOR_SAMPLER_CONSTANTS_H

#include "likelihood/model.h"

namespace velquor {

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
