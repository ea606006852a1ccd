// Routine registration: R finds the native entry points through these
// tables only (dynamic symbol lookup is off), so every .C routine is listed
// here with the storage mode of each argument, and R checks the modes on
// each call; the .Call routines are listed with their number of arguments.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "velquor.h"

extern "C" SEXP velquor_read_trace(SEXP file, SEXP num_patients, SEXP burnin, SEXP thin);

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

// Test hooks: one int each.
R_NativePrimitiveArgType flag_types[1] = {INTSXP};

#define ENTRY(name, types, n) {#name, reinterpret_cast<DL_FUNC>(&name), n, types}

const R_CMethodDef c_methods[] = {
    ENTRY(network_mcmc, entry_types, 21),
    ENTRY(network_mcmc_exact, entry_types, 21),
    ENTRY(velquor_literal_evaluation, flag_types, 1),
    ENTRY(velquor_interrupt_after, flag_types, 1),
    {nullptr, nullptr, 0, nullptr},
};

#undef ENTRY

const R_CallMethodDef call_methods[] = {
    {"velquor_read_trace", reinterpret_cast<DL_FUNC>(&velquor_read_trace), 4},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" void R_init_velquor(DllInfo *dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
