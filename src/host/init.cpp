// Routine registration: R finds the native entry points through this table
// only (dynamic symbol lookup is off), so every .C routine is listed here
// with the storage mode of each argument, and R checks the modes on each
// call.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "velquor.h"

namespace {

// The 21 arguments of a sampler entry point, in order.
R_NativePrimitiveArgType entry_types[21] = {
    INTSXP,  // num_patients
    INTSXP,  // pid
    INTSXP,  // adm
    INTSXP,  // dis
    INTSXP,  // coltime
    INTSXP,  // source
    INTSXP,  // group
    INTSXP,  // results
    INTSXP,  // genmodel
    INTSXP,  // num_sequences
    INTSXP,  // seq_pid
    INTSXP,  // distance
    INTSXP,  // n_iter
    INTSXP,  // n_aug
    INTSXP,  // studyspan
    REALSXP, // stepsd
    REALSXP, // prior
    INTSXP,  // run_id
    STRSXP,  // out_prefix
    REALSXP, // print_exp
    INTSXP,  // augmode
};

// A part of a chain: the 21 arguments, then the kernel, the first
// iteration and what a chain carries between parts.
R_NativePrimitiveArgType part_types[28] = {
    INTSXP,  INTSXP, INTSXP, INTSXP, INTSXP, INTSXP,  INTSXP, INTSXP, INTSXP, INTSXP,
    INTSXP,  INTSXP, INTSXP, INTSXP, INTSXP, REALSXP, REALSXP, INTSXP, STRSXP, REALSXP,
    INTSXP,  // augmode
    INTSXP,  // kernel
    INTSXP,  // first_iter
    REALSXP, // params
    INTSXP,  // added
    INTSXP,  // counts
    INTSXP,  // n_accept
    INTSXP,  // context
};

// Test hooks: one int each.
R_NativePrimitiveArgType flag_types[1] = {INTSXP};

#define ENTRY(name, types, n) {#name, reinterpret_cast<DL_FUNC>(&name), n, types}

const R_CMethodDef c_methods[] = {
    ENTRY(network_mcmc, entry_types, 21),
    ENTRY(network_mcmc_exact, entry_types, 21),
    ENTRY(velquor_chain_part, part_types, 28),
    ENTRY(velquor_literal_evaluation, flag_types, 1),
    ENTRY(velquor_interrupt_after, flag_types, 1),
    ENTRY(velquor_hold_sigint, flag_types, 1),
    {nullptr, nullptr, 0, nullptr},
};

#undef ENTRY

}  // namespace

extern "C" void R_init_velquor(DllInfo *dll) {
    R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
