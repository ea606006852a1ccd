#include "likelihood/evaluator.h"

#include "likelihood/fast_likelihood.h"
#include "likelihood/model.h"
#include "ward/descent_exact.h"
#include "ward/fast_queries.h"
#include "ward/pid_index.h"
#include "ward/results_index.h"

namespace velquor {

bool g_literal_evaluation = false;

Evaluator::Evaluator(bool literal, const StudyData &data, const augrec *arr)
    : literal_(literal), data_(data) {
    // The exact descent test needs the index on both paths.
    pids_.reset(new PidIndex(arr, num_patients));
    if (literal_) return;
    fast_.reset(new FastLikelihood(arr, data.results, data.distance, data.seq_pid));
    groups_.reset(new GroupCounter(*pids_));
}

Evaluator::~Evaluator() = default;

double Evaluator::loglikelihood(const double *params, const augrec *arr, int n_imports) {
    if (fast_) return fast_->loglikelihood(params, arr, n_imports, data_.genmodel);
    return ::loglikelihood(params, arr, data_.distance, data_.seq_pid, data_.results, n_imports,
                           data_.genmodel);
}

double Evaluator::tests_term(const augrec *arr, double z) {
    if (fast_) return fast_->tests_term(arr, z);
    return likelihoodtests(arr, z, data_.results);
}

double Evaluator::trans_term(const augrec *arr, double beta) {
    if (fast_) return fast_->trans_term(arr, beta);
    return likelihoodtrans(arr, beta);
}

double Evaluator::genetic_term(const augrec *arr, const double *params) {
    if (fast_) return fast_->genetic_term(arr, params[kGamma], params[kGammaG], params[kTpar], data_.genmodel);
    if (data_.genmodel == kModelIS)
        return likelihoodgen_IS(arr, data_.distance, params[kGamma], params[kGammaG], params[kTpar],
                                data_.seq_pid);
    if (data_.genmodel == kModelTD)
        return likelihoodgen_TD(arr, data_.distance, params[kGamma], params[kGammaG], params[kTpar],
                                data_.seq_pid);
    return 0.0;
}

int Evaluator::num_fn(const augrec *arr) {
    return fast_ ? fast_->num_fn(arr) : Num_FN(arr, data_.results);
}

int Evaluator::tot_groups(const augrec *arr) {
    return groups_ ? groups_->count(arr) : ::tot_groups(arr);
}

int Evaluator::directdescendant(const augrec *arr, int pid, int ancestor) {
    return literal_ ? ::directdescendant(arr, pid, ancestor)
                    : directdescendant_indexed(arr, pid, ancestor, *pids_);
}

bool Evaluator::descends_from(const augrec *arr, int pid, int ancestor) {
    return velquor::descends_from(arr, pid, ancestor, *pids_);
}

int Evaluator::first_positive(const augrec *arr, int pos) {
    return fast_ ? fast_->results_index().first_positive(pos, arr[pos])
                 : first_positive_literal(arr[pos], data_.results);
}

}  // namespace velquor
