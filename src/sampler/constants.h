// Constants of the sampler's driver: its starting values, the tuning of
// the random-walk step sizes and the slice updates' widths.  The chances of
// the augmentation proposals are in proposal/common/choices.h.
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

// Slice updates of the rates (exact kernel), on the log scale of each
// coordinate.  A width follows kWidthPerMove times the mean size of the
// warm-up's moves, kept within [kMinWidth, kMaxWidth]; stepping out adds at
// most kStepOutLimit widths to the first interval; a shrinkage that has not
// found a point of the slice after kShrinkLimit draws (only possible when
// floating point cannot split the interval any further) keeps the current
// value.
constexpr double kWidthPerMove = 3.0;
constexpr double kMinWidth = 1e-4;
constexpr double kMaxWidth = 20.0;
constexpr int kStepOutLimit = 32;
constexpr int kShrinkLimit = 200;
constexpr int kMaxSweeps = 1000;

// Starting values of p, z, beta, gamma, gamma_G, tpar.
constexpr double kStartParams[kNumParams] = {0.05, 0.75, 0.005, 0.1, 0.05, 0.8};

}  // namespace velquor

#endif
