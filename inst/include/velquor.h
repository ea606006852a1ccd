/*
 * velquor: the patient record, the study context and every exported
 * function of the native library.  All functions have C linkage; the
 * record-taking proposal ratios take C++ references, so this header is
 * meant for C++ translation units.
 */
#ifndef VELQUOR_H
#define VELQUOR_H

#include <stdint.h>

/* What the shared library exports: these declarations and R's entry
 * (R_init_velquor); everything else is built hidden. */
#if defined(__GNUC__)
#define VELQUOR_EXPORT __attribute__((visibility("default")))
#else
#define VELQUOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One patient: eight signed 32-bit fields, in this order. */
typedef struct augrec {
    int32_t adm;      /* admission day */
    int32_t dis;      /* discharge day (last day on the ward) */
    int32_t source;   /* pid of the source; own pid = importation; 0 = none */
    int32_t group;    /* pid of the importation that founded the group; 0 = none */
    int32_t imported; /* 1 when colonised on admission */
    int32_t coltime;  /* colonisation day; 0 = not colonised */
    int32_t pid;      /* patient id, positive */
    int32_t added;    /* 1 when the colonisation was added by the sampler */
} augrec;

/* Study context: process-wide, written once per run during set-up. */
VELQUOR_EXPORT extern int num_patients;
VELQUOR_EXPORT extern int studyspan;
VELQUOR_EXPORT extern int num_sequences;
VELQUOR_EXPORT extern int allneg;
VELQUOR_EXPORT extern int TP;

/* Record operations and screening results. */
VELQUOR_EXPORT int result(int pid, int day, const int *results);
VELQUOR_EXPORT int Num_TP(const augrec *arr, const int *results);
VELQUOR_EXPORT int Num_FN(const augrec *arr, const int *results);
VELQUOR_EXPORT void copyaugdata(augrec *dst, const augrec *src);
VELQUOR_EXPORT int translinks(int a, int b);

/* Census and network queries. */
VELQUOR_EXPORT int col_pop(const augrec *arr, int day);
VELQUOR_EXPORT int out_pop(const augrec *arr, int day);
VELQUOR_EXPORT int avoideddays(const augrec *arr, int first, int last);
VELQUOR_EXPORT int num_imports(const augrec *arr);
VELQUOR_EXPORT int tot_groups(const augrec *arr);
VELQUOR_EXPORT int samegroup(int pid1, int pid2, const augrec *arr);
VELQUOR_EXPORT int offspringlimit(const augrec *arr, int pid);
VELQUOR_EXPORT int directdescendant(const augrec *arr, int pid, int ancestor);

/* Epidemiological likelihood. */
VELQUOR_EXPORT double likelihoodimport(double p, int n);
VELQUOR_EXPORT double likelihoodtests(const augrec *arr, double z, const int *results);
VELQUOR_EXPORT double likelihoodtrans(const augrec *arr, double beta);
VELQUOR_EXPORT double loglikelihood(const double *params, const augrec *arr,
                     const int *distance, const int *seq_pid,
                     const int *results, int n_imports, int genmodel);

/* Genetic likelihood. */
VELQUOR_EXPORT double likelihoodgen_IS(const augrec *arr, const int *distance, double gamma,
                        double gamma_G, double tpar, const int *seq_pid);
VELQUOR_EXPORT double likelihoodgen_TD(const augrec *arr, const int *distance, double gamma,
                        double gamma_G, double tpar, const int *seq_pid);

#ifdef __cplusplus
/* Log proposal ratios.  A record is passed by reference together with its
 * position i in its array, through which the whole array is reached. */
VELQUOR_EXPORT double lpr_acq2imp(const augrec &newrec, const augrec &oldrec, double a,
                   double b, int maxday, int i, int genmodel);
VELQUOR_EXPORT double lpr_imp2acq(const augrec &newrec, const augrec &oldrec, double a,
                   double b, int maxday, int i, int genmodel);
VELQUOR_EXPORT double lpr_acq2acq(const augrec &newrec, const augrec &oldrec, int i);
VELQUOR_EXPORT double lpr_imp2imp(const augrec &newrec, const augrec &oldrec, double b,
                   int i);
VELQUOR_EXPORT double lpr_addacq(const augrec &rec, double a, int n, int i);
VELQUOR_EXPORT double lpr_addimp(const augrec &rec, double a, double b, int n, int genmodel,
                  int i);
VELQUOR_EXPORT double lpr_removeacq(const augrec &rec, double a, int n, int i);
VELQUOR_EXPORT double lpr_removeimp(const augrec &rec, double a, double b, int n,
                     int genmodel, int i);
#endif

/* Entry points (R's .C convention: every argument is a pointer). */
VELQUOR_EXPORT void network_mcmc(int *num_patients, int *pid, int *adm, int *dis,
                  int *coltime, int *source, int *group, int *results,
                  int *genmodel, int *num_sequences, int *seq_pid,
                  int *distance, int *n_iter, int *n_aug, int *studyspan,
                  double *stepsd, double *prior, int *run_id,
                  char **out_prefix, double *print_exp, int *augmode);

/* The same run with augmentation steps that are reversible with respect to
 * the posterior; it starts only from a valid network.  sampler: six
 * settings (method 0 random walk or 1 slice sampling of the rates, sweeps
 * per iteration, warm-up iterations, 1 for the pair coordinates of gamma
 * and tpar under TD, starting slice width, and the temperature b in [0, 1]
 * of the observation terms: the target is the posterior at 1, the network's
 * law and the priors alone at 0; below 1 the trace's log-likelihood column
 * holds the untempered observation terms, the tests' and the sequence
 * pairs'). */
VELQUOR_EXPORT void network_mcmc_exact(int *num_patients, int *pid, int *adm, int *dis,
                        int *coltime, int *source, int *group, int *results,
                        int *genmodel, int *num_sequences, int *seq_pid,
                        int *distance, int *n_iter, int *n_aug,
                        int *studyspan, double *stepsd, double *prior,
                        int *run_id, char **out_prefix, double *print_exp,
                        int *augmode, double *sampler);

/* One part of a chain, with either kernel (*kernel 0 reference, 1 exact):
 * the run of network_mcmc from iteration *first_iter on, for *n_iter
 * iterations.  A part from iteration 1 is the run of network_mcmc itself;
 * a later part starts from what the part before it handed on: the network
 * in coltime, source and group, the step sizes, the six params, the added
 * flags, the four counts, the four acceptance counts and the two context
 * values (TP, allneg), and what the exact kernel's rate updates learnt
 * in the warm-up (five values in adapted).  sampler: the exact kernel's
 * settings, as for network_mcmc_exact.  A finished part writes all of them
 * back. */
VELQUOR_EXPORT void velquor_chain_part(int *num_patients, int *pid, int *adm, int *dis,
                        int *coltime, int *source, int *group, int *results,
                        int *genmodel, int *num_sequences, int *seq_pid,
                        int *distance, int *n_iter, int *n_aug,
                        int *studyspan, double *stepsd, double *prior,
                        int *run_id, char **out_prefix, double *print_exp,
                        int *augmode, int *kernel, int *first_iter,
                        double *params, int *added, int *counts,
                        int *n_accept, int *context, double *sampler,
                        double *adapted);

/* While *see != 0, runs stop at an interrupt or a time limit even when the
 * caller holds R's interrupts back (suspendInterrupts); on return *see says
 * whether that was so before. */
VELQUOR_EXPORT void velquor_see_held_interrupts(int *see);

/* Blocks (*hold != 0) or unblocks (0) SIGINT for the calling thread; on
 * return *hold says whether it was blocked before. */
VELQUOR_EXPORT void velquor_hold_sigint(int *hold);

#ifdef __cplusplus
}
#endif

#endif /* VELQUOR_H */
