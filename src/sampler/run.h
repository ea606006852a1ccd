// One complete run: set-up, iterations, teardown.
#ifndef VELQUOR_SAMPLER_RUN_H
#define VELQUOR_SAMPLER_RUN_H

#include <string>

#include "sampler/entry_args.h"
#include "sampler/run_state.h"

namespace velquor {

enum class RunStatus { Finished, Interrupted, Failed };

struct RunOutcome {
    RunStatus status = RunStatus::Finished;
    int lines_written = 0;
    std::string message;  // why the run failed or stopped
};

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
};

// Runs the sampler on checked arguments.  Never raises a host error: the
// caller does that once everything here has been released.
RunOutcome run_sampler(const EntryArgs &args, const Periods &periods, Kernel kernel,
                       ChainCarry *carry = nullptr);

// The whole entry: checks, run, then the host error if any.  Everything
// that owns memory or a file is gone before the error is raised.
void run_entry(const EntryArgs &args, Kernel kernel, ChainCarry *carry = nullptr);

}  // namespace velquor

#endif
