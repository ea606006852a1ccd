// The 21 caller-owned vectors of an entry point, as R's .C hands them over.
#ifndef VELQUOR_SAMPLER_ENTRY_ARGS_H
#define VELQUOR_SAMPLER_ENTRY_ARGS_H

#include <string>

namespace velquor {

struct EntryArgs {
    int *num_patients;
    int *pid;
    int *adm;
    int *dis;
    int *coltime;
    int *source;
    int *group;
    int *results;
    int *genmodel;
    int *num_sequences;
    int *seq_pid;
    int *distance;
    int *n_iter;
    int *n_aug;
    int *studyspan;
    double *stepsd;
    double *prior;
    int *run_id;
    char **out_prefix;
    double *print_exp;
    int *augmode;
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
