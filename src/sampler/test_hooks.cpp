#include "sampler/test_hooks.h"

#include "host/host.h"
#include "likelihood/evaluator.h"
#include "sampler/check_mode.h"

namespace velquor {
namespace {

// When positive, the check that brings it to 0 reports an interrupt.
int scripted_interrupt = 0;

}  // namespace

bool interrupt_requested() {
    if (scripted_interrupt > 0) return --scripted_interrupt == 0;
    return host::interrupt_requested();
}

}  // namespace velquor

extern "C" void velquor_literal_evaluation(int *flag) {
    velquor::g_literal_evaluation = *flag == 1;
}

extern "C" void velquor_check_mode(int *level) {
    velquor::g_check_level = *level > 0 ? *level : 0;
}

extern "C" void velquor_interrupt_after(int *checks) {
    velquor::scripted_interrupt = *checks > 0 ? *checks : 0;
}
