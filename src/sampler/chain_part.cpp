// The entry of one part of a chain: R runs a chain in parts to extend it
// later from where it stopped, and a chain run in parts equals one run of
// the whole length draw for draw when every part but the last ends on a
// tuning iteration's multiple.
#include "sampler/run.h"
#include "velquor.h"

extern "C" void velquor_chain_part(int *num_patients, int *pid, int *adm, int *dis,
                                   int *coltime, int *source, int *group, int *results,
                                   int *genmodel, int *num_sequences, int *seq_pid,
                                   int *distance, int *n_iter, int *n_aug, int *studyspan,
                                   double *stepsd, double *prior, int *run_id,
                                   char **out_prefix, double *print_exp, int *augmode,
                                   int *kernel, int *first_iter, double *params, int *added,
                                   int *counts, int *n_accept, int *context) {
    velquor::EntryArgs args{num_patients, pid,      adm,        dis,        coltime, source,
                            group,        results,  genmodel,   num_sequences, seq_pid,
                            distance,     n_iter,   n_aug,      studyspan,  stepsd,  prior,
                            run_id,       out_prefix, print_exp, augmode};
    velquor::ChainCarry carry{*first_iter, params, added, counts, n_accept, context};
    velquor::run_entry(args, *kernel == 1 ? velquor::Kernel::Exact : velquor::Kernel::Reference,
                       &carry);
}
