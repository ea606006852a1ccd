// One complete run: set-up, iterations, teardown.
#ifndef VELQUOR_SAMPLER_RUN_H
#define VELQUOR_SAMPLER_RUN_H

#include <string>

#include "sampler/entry_args.h"
#include "sampler/run_outcome.h"
#include "state/run_state.h"
#include "state/study.h"

namespace velquor {

// What a chain carries from one part of a run to the next, beside the
// network (coltime, source, group) and the step sizes of the entry's own
// vectors.  A part that starts at iteration 1 reads none of it; every part
// that finishes writes all of it back, and the network too.
struct ChainCarry {
    int first_iter;  // iteration number of the part's first iteration
    double *params;  // the six parameters
    int *added;      // per patient: a colonisation the sampler added
    int *counts;     // n_imports, n_acq, n_groups, n_added
    int *n_accept;   // acceptances since the last tuning, four
    int *context;    // TP and allneg, fixed at the chain's start
    double *adapted; // what the rate updates learnt (SliceAdaptation), five
};

// Runs the sampler on checked arguments and the study read from them.
// Never raises a host error: the caller does that once everything here has
// been released.
RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Study study,
                       const Kernel &kernel, const SamplerSettings &sampler,
                       ChainCarry *carry = nullptr);

// The whole entry: checks, run, the outcome recorded (last_outcome()), then
// the host error if the run did not finish.  Everything that owns memory or
// a file is gone before the error is raised.  sampler: the settings vector
// of the rate updates (sampler/sampler_settings.h); without one, the random
// walks.
void run_entry(const EntryArgs &args, const Kernel &kernel, ChainCarry *carry = nullptr,
               const double *sampler = nullptr);

}  // namespace velquor

#endif
