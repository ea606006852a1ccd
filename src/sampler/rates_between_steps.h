// Updates of p, z and beta between blocks of augmentation steps.
//
// These three rates follow the network closely: p the importations, z the
// false negatives, beta the acquisitions and the days exposed.  Updated
// once per iteration, each waits a whole sweep of steps before it follows
// the network, and the network waits as long for it, so the pair moves
// together no faster than the iterations go by.  A kernel that asks for it
// (Kernel::steps_between_rate_updates) has them updated again inside the
// sweep, in runs whose rates are slice-sampled: the random-walk runs keep
// one update of each rate per iteration.  The updates are those of the
// iteration's start, so each leaves the posterior unchanged on its own: p
// and z drawn from their conditionals, beta by the slice update on the log
// scale with the iteration's width (fixed after the warm-up).
#ifndef VELQUOR_SAMPLER_RATES_BETWEEN_STEPS_H
#define VELQUOR_SAMPLER_RATES_BETWEEN_STEPS_H

#include "state/run_state.h"

namespace velquor {

// Every how many steps of this run's iterations the updates come; 0: never.
int steps_between_rate_updates(const RunState &s);

// Draws p, z and beta for the current network and refreshes ll_cur.
// Counts no acceptance, tunes nothing and teaches the slice widths nothing.
void update_rates_between_steps(RunState &s);

}  // namespace velquor

#endif
