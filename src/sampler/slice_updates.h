// The exact kernel's updates of beta, gamma, gamma_G and tpar: slice
// sampling of each on the log scale, several sweeps per iteration.  Under
// TD the likelihood sees tpar only through gamma * tpar, so gamma and tpar
// are updated in the coordinates (log gamma, log(gamma * tpar)), in which
// the likelihood factorises; only the exponential priors still tie them.
// Each update evaluates only the term its rate enters (the transmission
// term for beta, the genetic term for the others), which differs from the
// whole log-likelihood by a constant of that update.
#ifndef VELQUOR_SAMPLER_SLICE_UPDATES_H
#define VELQUOR_SAMPLER_SLICE_UPDATES_H

#include "state/run_state.h"

namespace velquor {

// tpar_power: the kernel's target weighs the current state by a further
// tpar^tpar_power (Kernel::tpar_power).  Leaves params_prop equal to params;
// ll_cur is not refreshed here.
void slice_update_rates(RunState &s, double tpar_power);

// One slice update of beta alone on the log scale, as in a sweep.  learn:
// whether its move counts for the warm-up's widths (a sweep's does).
void slice_update_beta(RunState &s, bool learn);

// The width of coordinate k now: from the warm-up's moves, or the start.
double slice_width(const SliceAdaptation &a, const SamplerSettings &set, int k);

}  // namespace velquor

#endif
