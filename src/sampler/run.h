// One complete run: set-up, iterations, teardown.
#ifndef VELQUOR_SAMPLER_RUN_H
#define VELQUOR_SAMPLER_RUN_H

#include <string>

#include "sampler/entry_args.h"
#include "sampler/run_state.h"
#include "sampler/study.h"

namespace velquor {

enum class RunStatus { Finished, Interrupted, Failed };

struct RunOutcome {
    RunStatus status = RunStatus::Finished;
    int lines_written = 0;
    std::string message;  // why the run failed or stopped
};

// Runs the sampler on checked arguments and the study read from them.
// Never raises a host error: the caller does that once everything here has
// been released.
RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Study study,
                       const Kernel &kernel);

// The whole entry: checks, run, then the host error if any.  Everything
// that owns memory or a file is gone before the error is raised.
void run_entry(const EntryArgs &args, const Kernel &kernel);

}  // namespace velquor

#endif
