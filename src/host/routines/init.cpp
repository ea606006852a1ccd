// Routine registration: R finds the native entry points through these
// tables only (dynamic symbol lookup is off), so every .C routine is listed
// here with the storage mode of each argument, which R checks on each call,
// and every .Call routine with its number of arguments.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <Rinternals.h>

#include "host/calls.h"
#include "sampler/entry_args.h"
#include "sampler/test_hooks.h"
#include "velquor.h"

namespace {

// The storage modes of a sampler entry point's arguments, in order.
#define VELQUOR_MODE(type, name, mode) mode,
R_NativePrimitiveArgType entry_types[] = {VELQUOR_ENTRY_ARGS(VELQUOR_MODE, VELQUOR_MODE)};
#undef VELQUOR_MODE
constexpr int kEntryArgs = sizeof entry_types / sizeof entry_types[0];

// The exact kernel's entry: the entry's arguments, then its settings.
#define VELQUOR_MODE(type, name, mode) mode,
R_NativePrimitiveArgType exact_types[] = {VELQUOR_ENTRY_ARGS(VELQUOR_MODE, VELQUOR_MODE) REALSXP};
#undef VELQUOR_MODE
constexpr int kExactArgs = sizeof exact_types / sizeof exact_types[0];

// A part of a chain: the entry's arguments, then the kernel, the first
// iteration and what a chain carries between parts.
#define VELQUOR_MODE(type, name, mode) mode,
R_NativePrimitiveArgType part_types[] = {
    VELQUOR_ENTRY_ARGS(VELQUOR_MODE, VELQUOR_MODE)
    INTSXP,  // kernel
    INTSXP,  // first_iter
    REALSXP, // params
    INTSXP,  // added
    INTSXP,  // counts
    INTSXP,  // n_accept
    INTSXP,  // context
    REALSXP, // sampler
    REALSXP, // adapted
};
#undef VELQUOR_MODE
constexpr int kPartArgs = sizeof part_types / sizeof part_types[0];

// Test hooks: one int each.
R_NativePrimitiveArgType flag_types[1] = {INTSXP};

#define ENTRY(name, types, n) {#name, reinterpret_cast<DL_FUNC>(&name), n, types}

const R_CMethodDef c_methods[] = {
    ENTRY(network_mcmc, entry_types, kEntryArgs),
    ENTRY(network_mcmc_exact, exact_types, kExactArgs),
    ENTRY(velquor_chain_part, part_types, kPartArgs),
    ENTRY(velquor_hold_sigint, flag_types, 1),
    ENTRY(velquor_see_held_interrupts, flag_types, 1),
    // The test hooks (sampler/test_hooks.h), for the tests alone.
    ENTRY(velquor_literal_evaluation, flag_types, 1),
    ENTRY(velquor_check_mode, flag_types, 1),
    ENTRY(velquor_interrupt_after, flag_types, 1),
    {nullptr, nullptr, 0, nullptr},
};

#undef ENTRY

#define CALL(name, n) {#name, reinterpret_cast<DL_FUNC>(&name), n}

const R_CallMethodDef call_methods[] = {
    CALL(velquor_trace_name, 2),
    CALL(velquor_days_name, 2),
    CALL(velquor_cut_lines, 2),
    CALL(velquor_run_outcome, 1),
    CALL(velquor_read_trace, 7),
    CALL(velquor_whole_lines, 1),
    CALL(velquor_compact_matrix, 1),
    CALL(velquor_expand_runs, 5),
    CALL(velquor_count_runs, 4),
    CALL(velquor_chain_pairs, 6),
    {nullptr, nullptr, 0},
};

#undef CALL

}  // namespace

extern "C" attribute_visible void R_init_velquor(DllInfo *dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
