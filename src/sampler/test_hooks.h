// The test hooks: switches the R tests set through .C before a run, to
// reach what a plain run never does.  The package's own R code calls none
// of them; they are registered beside the entry points
// (host/routines/init.cpp) and, like everything outside velquor.h, hidden
// from the shared library.
//
//   velquor_literal_evaluation(flag)  1: later runs evaluate with the
//       literal functions (the oracle the incremental runs are compared
//       with; same values, far slower); 0: the sampler's own evaluation.
//   velquor_check_mode(level)  1: later runs re-check the state after the
//       parameter updates and after every step (sampler/check_mode.h);
//       2: also the evaluation against the literal one; 0: off.
//   velquor_interrupt_after(checks)  the checks-th interrupt check from now
//       reports an interrupt, whatever the host says; 0 turns it off.
#ifndef VELQUOR_SAMPLER_TEST_HOOKS_H
#define VELQUOR_SAMPLER_TEST_HOOKS_H

extern "C" {
void velquor_literal_evaluation(int *flag);
void velquor_check_mode(int *level);
void velquor_interrupt_after(int *checks);
}

namespace velquor {

// The run's interrupt check between iterations: the scripted interrupt of
// velquor_interrupt_after while one is set, the host's otherwise.
bool interrupt_requested();

}  // namespace velquor

#endif
