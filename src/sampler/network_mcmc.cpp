// The entry points R calls through .C: one per augmentation kernel.
#include "sampler/evaluator.h"
#include "sampler/run.h"
#include "velquor.h"

extern "C" void network_mcmc(int *num_patients, int *pid, int *adm, int *dis, int *coltime,
                             int *source, int *group, int *results, int *genmodel,
                             int *num_sequences, int *seq_pid, int *distance, int *n_iter,
                             int *n_aug, int *studyspan, double *stepsd, double *prior,
                             int *run_id, char **out_prefix, double *print_exp, int *augmode) {
    velquor::EntryArgs args{num_patients, pid,      adm,        dis,        coltime, source,
                            group,        results,  genmodel,   num_sequences, seq_pid,
                            distance,     n_iter,   n_aug,      studyspan,  stepsd,  prior,
                            run_id,       out_prefix, print_exp, augmode};
    velquor::run_entry(args, velquor::Kernel::Reference);
}

extern "C" void network_mcmc_exact(int *num_patients, int *pid, int *adm, int *dis,
                                   int *coltime, int *source, int *group, int *results,
                                   int *genmodel, int *num_sequences, int *seq_pid,
                                   int *distance, int *n_iter, int *n_aug, int *studyspan,
                                   double *stepsd, double *prior, int *run_id,
                                   char **out_prefix, double *print_exp, int *augmode) {
    velquor::EntryArgs args{num_patients, pid,      adm,        dis,        coltime, source,
                            group,        results,  genmodel,   num_sequences, seq_pid,
                            distance,     n_iter,   n_aug,      studyspan,  stepsd,  prior,
                            run_id,       out_prefix, print_exp, augmode};
    velquor::run_entry(args, velquor::Kernel::Exact);
}

// Test hook: 0 the sampler's own evaluation, 1 the literal one, 2 the
// indexed evaluation of whole arrays.
extern "C" void velquor_literal_evaluation(int *flag) {
    velquor::g_literal_evaluation = *flag == 1;
    velquor::g_indexed_evaluation = *flag == 2;
}
