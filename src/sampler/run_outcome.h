// How a run ended, as data: the entry point records it for the host, which
// hands it to R, so that R raises its condition from the fields rather than
// from the text of an error.
#ifndef VELQUOR_SAMPLER_RUN_OUTCOME_H
#define VELQUOR_SAMPLER_RUN_OUTCOME_H

#include <string>
#include <vector>

#include "host/host.h"

namespace velquor {

enum class OutcomeKind {
    None,         // no run has recorded an outcome since the last clear
    Finished,     // every iteration ran
    Input,        // the arguments or the start were refused; nothing ran
    Memory,       // the run's working storage could not be had
    Trace,        // the trace file could not be opened, written or closed
    Interrupted,  // the user (or a time limit) stopped the run between iterations
    Check,        // the check mode found a state that breaks a rule
};

// "none", "finished", "input", "memory", "trace", "interrupted", "check".
const char *outcome_name(OutcomeKind kind);

struct RunOutcome {
    OutcomeKind kind = OutcomeKind::Finished;
    std::string message;  // the whole text of a refusal, failure or stop
    std::string file;     // the trace file, once named
    std::string reason;   // the system's reason for a trace failure
    int iterations = 0;   // whole lines in the trace file
    bool has_stepsd = false;
    double stepsd[4] = {0, 0, 0, 0};  // as tuned when the run ended
    int check_iteration = 0;          // where the check mode stopped the run
    int check_step = 0;               // 0: the parameter updates; k: augmentation step k
    // A chain's part: each distinct diagnostic line with how often it came.
    std::vector<host::DiagnosticCount> diagnostics;

    bool ran_through() const { return kind == OutcomeKind::Finished; }
};

// The outcome of the last entry call of this process.
const RunOutcome &last_outcome();
void set_last_outcome(RunOutcome &&outcome) noexcept;
void clear_last_outcome() noexcept;

}  // namespace velquor

#endif
