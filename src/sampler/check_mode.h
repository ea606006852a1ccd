// The check mode: after every step of every iteration (the parameter
// updates, then each augmentation step) the run re-checks its state, and the
// first difference stops it with an error naming the iteration, the step
// and the record.  Far slower than a plain run; the draws, the trace and the
// step sizes stay those of a plain run (the console may carry the literal
// evaluation's diagnostic lines a second time).
//
// Each check is one entry of the table in check_mode.cpp, a function of the
// state that names the first thing wrong.  A new invariant (an evaluator's
// incremental totals against a full recount, say) is one more entry.
#ifndef VELQUOR_SAMPLER_CHECK_MODE_H
#define VELQUOR_SAMPLER_CHECK_MODE_H

#include <string>

#include "state/run_state.h"

namespace velquor {

enum CheckLevel {
    kCheckOff = 0,
    kCheckInvariants = 1,  // arrays, counters, and the records the kernel keeps
    kCheckEvaluation = 2,  // also the evaluator against the literal evaluation
};

// Test hook: the level of the runs started afterwards.
extern int g_check_level;

// The first check of `level` that the state fails, as "what is wrong";
// empty when it passes them all.  Draws nothing.
std::string check_state(RunState &s, int level);

}  // namespace velquor

#endif
