// The log-likelihood for the sampler's inner loop.  Built once per run; every
// evaluation is O(num_patients + studyspan + scored pairs), allocates nothing,
// and gives the value (up to rounding) and the console lines of the literal
// functions on any state array of the run.  Where a fast term cannot vouch
// for that (repeated pids, days outside the run's window, degenerate
// parameters) it hands the term to the literal function.
#ifndef VELQUOR_LIKELIHOOD_FAST_LIKELIHOOD_H
#define VELQUOR_LIKELIHOOD_FAST_LIKELIHOOD_H

#include "likelihood/pair_table.h"
#include "likelihood/population_profile.h"
#include "velquor.h"
#include "ward/fast_queries.h"
#include "ward/pid_index.h"
#include "ward/results_index.h"

namespace velquor {

class FastLikelihood {
public:
    // arr: the starting state (its pid, adm and dis never change); distance:
    // the run's working copy.  Reads num_patients, studyspan, num_sequences
    // and TP from the study context.  The pointers must outlive the object.
    FastLikelihood(const augrec *arr, const int *results, const int *distance,
                   const int *seq_pid);

    // loglikelihood(params, arr, distance, seq_pid, results, n_imports, genmodel).
    double loglikelihood(const double *params, const augrec *arr, int n_imports, int genmodel);

    // likelihoodtests(arr, z, results).
    double tests_term(const augrec *arr, double z);
    // likelihoodtrans(arr, beta).
    double trans_term(const augrec *arr, double beta);
    // likelihoodgen_IS (genmodel 1) or likelihoodgen_TD (2); 0 otherwise.
    double genetic_term(const augrec *arr, double gamma, double gamma_G, double tpar,
                        int genmodel);
    // Num_FN(arr, results).
    int num_fn(const augrec *arr);

    // The results index it counts with, for callers that also need
    // first_positive.
    const ResultsIndex &results_index() const { return results_index_; }
    // The run's records and sequence pairs, for evaluators built beside it.
    const PidIndex &pids() const { return pids_; }
    const PairTable &pair_table() const { return pairs_; }

private:
    bool has_run_pids(const augrec *arr) const;
    double genetic_literal(const augrec *arr, double gamma, double gamma_G, double tpar,
                           int genmodel) const;

    const int *distance_;
    const int *seq_pid_;
    int n_;
    PidIndex pids_;
    ResultsIndex results_index_;
    PopulationProfile profile_;
    PairTable pairs_;
    GroupCounter groups_;
};

}  // namespace velquor

#endif
