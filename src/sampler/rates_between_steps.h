// Updates of p, z and beta between blocks of augmentation steps.
//
// These three rates follow the network closely: p the importations, z the
// false negatives, beta the acquisitions and the days exposed.  Updated
// once per iteration, each waits a whole sweep of steps before it follows
// the network, and the network waits as long for it, so the pair moves
// together no faster than the iterations go by.  A kernel that asks for it
// (Kernel::steps_between_rate_updates) has them updated again inside the
// sweep.  Each update leaves the posterior unchanged on its own: p and z
// are drawn from their conditionals, beta by slice sampling.
#ifndef VELQUOR_SAMPLER_RATES_BETWEEN_STEPS_H
#define VELQUOR_SAMPLER_RATES_BETWEEN_STEPS_H

#include "sampler/run_state.h"

namespace velquor {

// Draws p, z and beta for the current network and refreshes ll_cur.
// Counts no acceptance and tunes nothing.
void update_rates_between_steps(RunState &s);

// One slice-sampling update of x > 0 under the log density f (stepping
// out by w at most kSliceSteps times, then shrinking); x itself when w is
// not a positive number.  Draws the level, the interval's place and its
// steps, then one uniform per shrinkage.
template <class LogDensity>
double slice_sample(double x, double w, LogDensity f);

constexpr int kSliceSteps = 16;
constexpr int kSliceShrinks = 200;  // never reached on a density that is finite at x

}  // namespace velquor

#include "sampler/rates_between_steps_impl.h"

#endif
