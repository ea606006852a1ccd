#include "likelihood/evaluator.h"

#include "likelihood/incremental_likelihood.h"
#include "likelihood/model.h"
#include "ward/pid_index.h"

namespace velquor {

bool g_literal_evaluation = false;

EvaluationPath chosen_evaluation_path() {
    return g_literal_evaluation ? EvaluationPath::Literal : EvaluationPath::Incremental;
}

Evaluator::Evaluator(EvaluationPath path, const StudyData &data, const augrec *cur,
                     const augrec *prop)
    : literal_(path == EvaluationPath::Literal), data_(data) {
    // The exact kernel's descent test needs the index on both paths.
    pids_.reset(new PidIndex(cur, num_patients));
    if (!literal_)
        incremental_.reset(new IncrementalLikelihood(cur, prop, data.results, data.distance,
                                                     data.seq_pid, data.genmodel));
    queries_.reset(new StateQueries(incremental_.get(), *pids_, data.results, cur, prop));
}

Evaluator::~Evaluator() = default;

IncrementalLikelihood *Evaluator::following(const augrec *arr) const {
    return incremental_ && incremental_->follows(arr) ? incremental_.get() : nullptr;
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

}  // namespace velquor
