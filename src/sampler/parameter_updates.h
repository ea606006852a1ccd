// The first half of every iteration: console progress, step-size tuning,
// Gibbs draws of p and z, and the updates of the four rates: random walks,
// or the slice updates of sampler/slice_updates.h where the run's settings
// ask for them.
#ifndef VELQUOR_SAMPLER_PARAMETER_UPDATES_H
#define VELQUOR_SAMPLER_PARAMETER_UPDATES_H

#include "state/run_state.h"

namespace velquor {

// The likelihood report printed once at set-up; it draws nothing.
void print_start_report(RunState &s);

void update_parameters(RunState &s);

// p and z drawn from their conditionals given the current network.
void gibbs_p_and_z(RunState &s);

}  // namespace velquor

#endif
