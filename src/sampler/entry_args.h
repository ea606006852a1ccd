// The 21 caller-owned vectors of an entry point, as R's .C hands them over.
#ifndef VELQUOR_SAMPLER_ENTRY_ARGS_H
#define VELQUOR_SAMPLER_ENTRY_ARGS_H

#include <string>

// The one list of the arguments, in order: X(C type, name, R storage mode)
// for each but the last, which is given to LAST.  The entry points'
// parameters, the EntryArgs fields and the storage modes that R checks on
// each call are all written from it; the exported declarations in velquor.h
// must match it, which the compiler checks.
#define VELQUOR_ENTRY_ARGS(X, LAST) \
    X(int, num_patients, INTSXP)    \
    X(int, pid, INTSXP)             \
    X(int, adm, INTSXP)             \
    X(int, dis, INTSXP)             \
    X(int, coltime, INTSXP)         \
    X(int, source, INTSXP)          \
    X(int, group, INTSXP)           \
    X(int, results, INTSXP)         \
    X(int, genmodel, INTSXP)        \
    X(int, num_sequences, INTSXP)   \
    X(int, seq_pid, INTSXP)         \
    X(int, distance, INTSXP)        \
    X(int, n_iter, INTSXP)          \
    X(int, n_aug, INTSXP)           \
    X(int, studyspan, INTSXP)       \
    X(double, stepsd, REALSXP)      \
    X(double, prior, REALSXP)       \
    X(int, run_id, INTSXP)          \
    X(char *, out_prefix, STRSXP)   \
    X(double, print_exp, REALSXP)   \
    LAST(int, augmode, INTSXP)

namespace velquor {

struct EntryArgs {
#define VELQUOR_FIELD(type, name, mode) type *name;
    VELQUOR_ENTRY_ARGS(VELQUOR_FIELD, VELQUOR_FIELD)
#undef VELQUOR_FIELD
};

// The console periods of print_exp, truncated toward zero.
struct Periods {
    int dot;
    int report;
};

// An empty string when the vectors can be run; otherwise why not.  Nothing
// is printed or drawn.
std::string check_entry_args(const EntryArgs &args, Periods *periods);

}  // namespace velquor

#endif
