#include "likelihood/evaluator.h"

#include "likelihood/incremental_likelihood.h"
#include "likelihood/likelihood_terms.h"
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
    if (temperature_ == 1.0) return plain_loglikelihood(params, arr, n_imports);
    double ll = likelihoodimport(params[kP], n_imports);
    ll += tests_term(arr, params[kZ]);
    ll += trans_term(arr, params[kBeta]);
    if (has_genetic_term(data_.genmodel)) ll += genetic_term(arr, params);
    return ll;
}

double Evaluator::tests_term(const augrec *arr, double z) {
    const double t = plain_tests_term(arr, z);
    return temperature_ == 1.0 ? t : temperature_ * t;
}

double Evaluator::genetic_term(const augrec *arr, const double *params) {
    const double g = plain_genetic_term(arr, params);
    if (temperature_ == 1.0) return g;
    const double groups = group_part(arr, params[kTpar]);
    return groups + temperature_ * (g - groups);
}

double Evaluator::observation_term(const double *params, const augrec *arr) {
    double obs = plain_tests_term(arr, params[kZ]);
    if (has_genetic_term(data_.genmodel))
        obs += plain_genetic_term(arr, params) - group_part(arr, params[kTpar]);
    return obs;
}

double Evaluator::group_part(const augrec *arr, double tpar) {
    if (data_.genmodel != kModelIS) return 0.0;
    if (IncrementalLikelihood *inc = following(arr))
        return group_term(inc->groups(), inc->imports(), tpar);
    return group_term(::tot_groups(arr), ::num_imports(arr), tpar);
}

double Evaluator::plain_loglikelihood(const double *params, const augrec *arr, int n_imports) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->loglikelihood(params, n_imports);
    return ::loglikelihood(params, arr, data_.distance, data_.seq_pid, data_.results, n_imports,
                           data_.genmodel);
}

double Evaluator::plain_tests_term(const augrec *arr, double z) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->tests_term(z);
    return likelihoodtests(arr, z, data_.results);
}

double Evaluator::trans_term(const augrec *arr, double beta) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->trans_term(beta);
    return likelihoodtrans(arr, beta);
}

double Evaluator::plain_genetic_term(const augrec *arr, const double *params) {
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
