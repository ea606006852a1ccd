// The check mode's comparison of the evaluator with the literal functions,
// and of the incremental counts with a fresh count of the state.
#include <cmath>
#include <cstdio>

#include "likelihood/evaluator.h"
#include "likelihood/incremental_likelihood.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/model.h"
#include "ward/results_index.h"

namespace velquor {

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

double Evaluator::literal_loglikelihood(const double *params, const augrec *arr, int n_imports) {
    if (temperature_ == 1.0)
        return ::loglikelihood(params, arr, data_.distance, data_.seq_pid, data_.results,
                               n_imports, data_.genmodel);
    double ll = likelihoodimport(params[kP], n_imports) +
                temperature_ * likelihoodtests(arr, params[kZ], data_.results) +
                likelihoodtrans(arr, params[kBeta]);
    double g = 0.0;
    if (data_.genmodel == kModelIS)
        g = likelihoodgen_IS(arr, data_.distance, params[kGamma], params[kGammaG], params[kTpar],
                             data_.seq_pid);
    else if (data_.genmodel == kModelTD)
        g = likelihoodgen_TD(arr, data_.distance, params[kGamma], params[kGammaG], params[kTpar],
                             data_.seq_pid);
    const double groups = data_.genmodel == kModelIS
                              ? group_term(::tot_groups(arr), ::num_imports(arr), params[kTpar])
                              : 0.0;
    return ll + groups + temperature_ * (g - groups);
}

std::string Evaluator::check_against_literal(const double *params, const augrec *arr,
                                             int n_imports, double ll) {
    const double own = loglikelihood(params, arr, n_imports);
    if (!(own == ll || (std::isnan(own) && std::isnan(ll))))
        return differs("the run's log-likelihood (against this evaluator)", ll, own);
    if (incremental_ && incremental_->follows(arr)) {
        const std::string why = incremental_->check_against_fresh_count();
        if (!why.empty()) return why;
    }
    const double literal = literal_loglikelihood(params, arr, n_imports);
    if (!close(ll, literal)) return differs("the log-likelihood", ll, literal);
    const int groups = queries_->tot_groups(arr), literal_groups = ::tot_groups(arr);
    if (groups != literal_groups) return differs("the number of groups", groups, literal_groups);
    const int fn = num_fn(arr), literal_fn = Num_FN(arr, data_.results);
    if (fn != literal_fn) return differs("the number of false negatives", fn, literal_fn);
    for (int i = 0; i < num_patients; ++i) {
        const int day = queries_->first_positive(arr, i);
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
