// One complete run: set-up, iterations, teardown.
#ifndef VELQUOR_SAMPLER_RUN_H
#define VELQUOR_SAMPLER_RUN_H

#include <string>

#include "sampler/entry_args.h"
#include "sampler/run_outcome.h"
#include "sampler/run_state.h"
#include "sampler/study.h"

namespace velquor {

// Runs the sampler on checked arguments and the study read from them.
// Never raises a host error: the caller does that once everything here has
// been released.
RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Study study,
                       const Kernel &kernel);

// The whole entry: checks, run, the outcome recorded (last_outcome()), then
// the host error if the run did not finish.  Everything that owns memory or
// a file is gone before the error is raised.
void run_entry(const EntryArgs &args, const Kernel &kernel);

}  // namespace velquor

#endif
