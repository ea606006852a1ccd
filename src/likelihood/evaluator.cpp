#include "likelihood/evaluator.h"

#include "likelihood/incremental_likelihood.h"
#include "likelihood/model.h"
#include "ward/descent_exact.h"
#include "ward/fast_queries.h"
#include "ward/pid_index.h"
#include "ward/results_index.h"
#include "ward/state_queries.h"

namespace velquor {

bool g_literal_evaluation = false;

EvaluationPath chosen_evaluation_path() {
    return g_literal_evaluation ? EvaluationPath::Literal : EvaluationPath::Incremental;
}

Evaluator::Evaluator(EvaluationPath path, const StudyData &data, const augrec *cur,
                     const augrec *prop)
    : literal_(path == EvaluationPath::Literal), data_(data), cur_(cur), prop_(prop) {
    // The exact kernel's descent test needs the index on both paths.
    pids_.reset(new PidIndex(cur, num_patients));
    if (literal_) return;
    incremental_.reset(new IncrementalLikelihood(cur, prop, data.results, data.distance,
                                                 data.seq_pid, data.genmodel));
    register_state_queries(incremental_.get());
}

Evaluator::~Evaluator() { unregister_state_queries(incremental_.get()); }

IncrementalLikelihood *Evaluator::following(const augrec *arr) const {
    return incremental_ && incremental_->follows(arr) ? incremental_.get() : nullptr;
}

const std::vector<int> *Evaluator::members_in_order(const augrec *arr, int group) {
    IncrementalLikelihood *inc = following(arr);
    return inc ? &inc->members_in_order(group) : nullptr;
}

const std::vector<int> *Evaluator::descendants(const augrec *arr, int pos) {
    IncrementalLikelihood *inc = following(arr);
    return inc ? &inc->descendants(pos) : nullptr;
}

bool Evaluator::importations_carrying(const augrec *arr, int group, int &count) const {
    const IncrementalLikelihood *inc = following(arr);
    if (inc) count = inc->importations_carrying(group);
    return inc != nullptr;
}

void Evaluator::stage(const std::vector<int> &changed) {
    if (incremental_) incremental_->stage(changed);
}

void Evaluator::accept() {
    if (incremental_) incremental_->accept();
}

void Evaluator::reject() {
    if (incremental_) incremental_->reject();
}

double Evaluator::loglikelihood(const double *params, const augrec *arr, int n_imports) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->loglikelihood(params, n_imports);
    return ::loglikelihood(params, arr, data_.distance, data_.seq_pid, data_.results, n_imports,
                           data_.genmodel);
}

double Evaluator::tests_term(const augrec *arr, double z) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->tests_term(z);
    return likelihoodtests(arr, z, data_.results);
}

double Evaluator::trans_term(const augrec *arr, double beta) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->trans_term(beta);
    return likelihoodtrans(arr, beta);
}

double Evaluator::genetic_term(const augrec *arr, const double *params) {
    if (IncrementalLikelihood *inc = following(arr))
        return inc->genetic_term(params[kGamma], params[kGammaG], params[kTpar]);
    if (data_.genmodel == kModelIS)
        return likelihoodgen_IS(arr, data_.distance, params[kGamma], params[kGammaG], params[kTpar],
                                data_.seq_pid);
    if (data_.genmodel == kModelTD)
        return likelihoodgen_TD(arr, data_.distance, params[kGamma], params[kGammaG], params[kTpar],
                                data_.seq_pid);
    return 0.0;
}

int Evaluator::num_fn(const augrec *arr) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->num_fn();
    return Num_FN(arr, data_.results);
}

int Evaluator::tot_groups(const augrec *prop, int i) {
    if (incremental_ && !incremental_->follows(prop) && incremental_->follows(cur_) &&
        prop == prop_ && i >= 0)
        return incremental_->groups_with_change(i);
    return tot_groups(prop);
}

int Evaluator::tot_groups(const augrec *arr) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->groups();
    return ::tot_groups(arr);
}

int Evaluator::directdescendant(const augrec *arr, int pid, int ancestor) {
    return literal_ ? ::directdescendant(arr, pid, ancestor)
                    : directdescendant_indexed(arr, pid, ancestor, *pids_);
}

bool Evaluator::descends_from(const augrec *arr, int pid, int ancestor) {
    return velquor::descends_from(arr, pid, ancestor, *pids_);
}

int Evaluator::first_positive(const augrec *arr, int pos) {
    return incremental_ ? incremental_->results_index().first_positive(pos, arr[pos])
                        : first_positive_literal(arr[pos], data_.results);
}

}  // namespace velquor
