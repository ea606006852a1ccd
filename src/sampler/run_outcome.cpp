/*
 * Keeps one outcome for the whole process, which each new one replaces, and gives the kinds their
 * names.
 */
#include "sampler/run_outcome.h"

#include <utility>

namespace velquor {
namespace {

RunOutcome &stored() {
    // A default RunOutcome says Finished, so the initial value has to be set to None explicitly.
    static RunOutcome outcome = [] {
        RunOutcome none;
        none.kind = OutcomeKind::None;
        return none;
    }();
    return outcome;
}

}  // namespace

const char *outcome_name(OutcomeKind kind) {
    switch (kind) {
    case OutcomeKind::None: return "none";
    case OutcomeKind::Finished: return "finished";
    case OutcomeKind::Input: return "input";
    case OutcomeKind::Memory: return "memory";
    case OutcomeKind::Trace: return "trace";
    case OutcomeKind::Interrupted: return "interrupted";
    case OutcomeKind::Check: return "check";
    }
    return "none";
}

const RunOutcome &last_outcome() { return stored(); }

void set_last_outcome(RunOutcome &&outcome) noexcept { stored() = std::move(outcome); }

void clear_last_outcome() noexcept {
    // Moving in a fresh object also empties the old message, file name and diagnostics.
    RunOutcome none;
    none.kind = OutcomeKind::None;
    stored() = std::move(none);
}

}  // namespace velquor
