#include "likelihood/evaluator.h"

#include <cmath>
#include <cstdio>

#include "likelihood/fast_likelihood.h"
#include "likelihood/incremental_likelihood.h"
#include "likelihood/model.h"
#include "ward/fast_queries.h"
#include "ward/pid_index.h"
#include "ward/results_index.h"
#include "ward/state_queries.h"

namespace velquor {

bool g_literal_evaluation = false;
bool g_indexed_evaluation = false;

EvaluationPath chosen_evaluation_path() {
    if (g_literal_evaluation) return EvaluationPath::Literal;
    return g_indexed_evaluation ? EvaluationPath::Indexed : EvaluationPath::Incremental;
}

Evaluator::Evaluator(bool literal, const StudyData &data, const augrec *arr)
    : Evaluator(literal ? EvaluationPath::Literal : EvaluationPath::Indexed, data, arr, nullptr) {}

Evaluator::Evaluator(EvaluationPath path, const StudyData &data, const augrec *cur,
                     const augrec *prop)
    : literal_(path == EvaluationPath::Literal), data_(data), cur_(cur), prop_(prop) {
    if (literal_) return;
    fast_.reset(new FastLikelihood(cur, data.results, data.distance, data.seq_pid));
    pids_.reset(new PidIndex(cur, num_patients));
    groups_.reset(new GroupCounter(*pids_));
    if (path == EvaluationPath::Incremental && prop) {
        incremental_.reset(new IncrementalLikelihood(*fast_, cur, prop, data.results,
                                                     data.distance, data.seq_pid,
                                                     data.genmodel));
        register_state_queries(incremental_.get());
    }
}

Evaluator::~Evaluator() { unregister_state_queries(incremental_.get()); }

IncrementalLikelihood *Evaluator::following(const augrec *arr) const {
    return incremental_ && incremental_->follows(arr) ? incremental_.get() : nullptr;
}

const std::vector<int> *Evaluator::members_in_order(const augrec *arr, int group) {
    IncrementalLikelihood *inc = following(arr);
    return inc ? &inc->members_in_order(group) : nullptr;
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
    if (fast_) return fast_->loglikelihood(params, arr, n_imports, data_.genmodel);
    return ::loglikelihood(params, arr, data_.distance, data_.seq_pid, data_.results, n_imports,
                           data_.genmodel);
}

double Evaluator::tests_term(const augrec *arr, double z) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->tests_term(z);
    if (fast_) return fast_->tests_term(arr, z);
    return likelihoodtests(arr, z, data_.results);
}

double Evaluator::trans_term(const augrec *arr, double beta) {
    if (IncrementalLikelihood *inc = following(arr)) return inc->trans_term(beta);
    if (fast_) return fast_->trans_term(arr, beta);
    return likelihoodtrans(arr, beta);
}

double Evaluator::genetic_term(const augrec *arr, const double *params) {
    if (IncrementalLikelihood *inc = following(arr))
        return inc->genetic_term(params[kGamma], params[kGammaG], params[kTpar]);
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
    if (IncrementalLikelihood *inc = following(arr)) return inc->num_fn();
    return fast_ ? fast_->num_fn(arr) : Num_FN(arr, data_.results);
}

int Evaluator::tot_groups(const augrec *prop, int i) {
    if (incremental_ && !incremental_->follows(prop) && incremental_->follows(cur_) &&
        prop == prop_ && i >= 0)
        return incremental_->groups_with_change(i);
    return tot_groups(prop);
}

int Evaluator::tot_groups(const augrec *arr) {
    return groups_ ? groups_->count(arr) : ::tot_groups(arr);
}

int Evaluator::directdescendant(const augrec *arr, int pid, int ancestor) {
    return pids_ ? directdescendant_indexed(arr, pid, ancestor, *pids_)
                 : ::directdescendant(arr, pid, ancestor);
}

int Evaluator::first_positive(const augrec *arr, int pos) {
    return fast_ ? fast_->results_index().first_positive(pos, arr[pos])
                 : first_positive_literal(arr[pos], data_.results);
}

namespace {

// Equal, or both NaN; the fast terms may round differently from the literal
// sums, by far less than this.
bool close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fabs(b));
}

std::string differs(const char *what, double got, double literal) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s is %.17g, the literal evaluation gives %.17g.", what, got,
                  literal);
    return buf;
}

}  // namespace

std::string Evaluator::check_against_literal(const double *params, const augrec *arr,
                                             int n_imports, double ll) {
    const double own = loglikelihood(params, arr, n_imports);
    if (!(own == ll || (std::isnan(own) && std::isnan(ll))))
        return differs("the run's log-likelihood (against this evaluator)", ll, own);
    if (incremental_ && incremental_->follows(arr)) {
        const std::string why = incremental_->check_against_fresh_count();
        if (!why.empty()) return why;
    }
    const double literal = ::loglikelihood(params, arr, data_.distance, data_.seq_pid,
                                           data_.results, n_imports, data_.genmodel);
    if (!close(ll, literal)) return differs("the log-likelihood", ll, literal);
    const int groups = tot_groups(arr), literal_groups = ::tot_groups(arr);
    if (groups != literal_groups) return differs("the number of groups", groups, literal_groups);
    const int fn = num_fn(arr), literal_fn = Num_FN(arr, data_.results);
    if (fn != literal_fn) return differs("the number of false negatives", fn, literal_fn);
    for (int i = 0; i < num_patients; ++i) {
        const int day = first_positive(arr, i);
        const int literal_day = first_positive_literal(arr[i], data_.results);
        if (day != literal_day) {
            char what[96];
            std::snprintf(what, sizeof what, "the first positive day of record %d (pid %d)",
                          i + 1, arr[i].pid);
            return differs(what, day, literal_day);
        }
    }
    return std::string();
}

}  // namespace velquor
