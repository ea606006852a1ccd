#include "likelihood/fast_likelihood.h"

#include <algorithm>
#include <cmath>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/model.h"

namespace velquor {

namespace {

// n pairs with distance sum D under the pair term ln q + d ln(1 - q), with
// log_q standing for ln q: n ln q + D ln(1 - q).  An empty category adds
// nothing, as no pair term is evaluated for it.
double category_sum(long long n, long long D, double log_q, double log_1mq) {
    if (n == 0) return 0.0;
    return static_cast<double>(n) * log_q + static_cast<double>(D) * log_1mq;
}

// With ln(1 - q) infinite, d ln(1 - q) is NaN for d = 0 but not for the
// distance sum, so only pair-by-pair scoring gives the right value.  A NaN
// logarithm makes both NaN and needs no care.
bool sums_by_category(double gamma, double gamma_G, double tpar, int genmodel) {
    if (std::isinf(std::log(1 - gamma)) || std::isinf(std::log(1 - gamma_G))) return false;
    return genmodel != kModelTD || !std::isinf(std::log(1 - gamma * tpar));
}

}  // namespace

FastLikelihood::FastLikelihood(const augrec *arr, const int *results, const int *distance,
                               const int *seq_pid)
    : distance_(distance),
      seq_pid_(seq_pid),
      n_(std::max(num_patients, 0)),
      pids_(arr, n_),
      results_index_(results, arr),
      profile_(arr, n_, studyspan),
      pairs_(pids_, distance, seq_pid, num_sequences),
      groups_(pids_) {}

double FastLikelihood::loglikelihood(const double *params, const augrec *arr, int n_imports,
                                     int genmodel) {
    double ll = likelihoodimport(params[kP], n_imports);
    ll += tests_term(arr, params[kZ]);
    ll += trans_term(arr, params[kBeta]);
    if (has_genetic_term(genmodel))
        ll += genetic_term(arr, params[kGamma], params[kGammaG], params[kTpar], genmodel);
    return ll;
}

int FastLikelihood::num_fn(const augrec *arr) { return results_index_.num_fn(arr); }

double FastLikelihood::tests_term(const augrec *arr, double z) {
    return tests_term_of(TP, num_fn(arr), z);
}

double FastLikelihood::trans_term(const augrec *arr, double beta) {
    if (n_ == 0) return 0.0;
    if (!profile_.count(arr)) return likelihoodtrans(arr, beta);
    double ll = 0.0;
    for (int j = 0; j < n_; ++j) {
        const augrec &r = arr[j];
        if (r.imported != 0) continue;
        if (r.source != 0) {
            const int c = profile_.population(r.coltime);
            ll += acquisition_term(beta, c);
            if (c == 0) report_zero_col_pop(r.coltime, r.pid);
            if (r.coltime > r.adm)
                ll -= beta * static_cast<double>(profile_.population_sum(r.adm, r.coltime - 1));
        } else if (r.dis >= r.adm) {
            ll -= beta * static_cast<double>(profile_.population_sum(r.adm, r.dis));
        }
    }
    return ll;
}

double FastLikelihood::genetic_term(const augrec *arr, double gamma, double gamma_G,
                                    double tpar, int genmodel) {
    if (!has_genetic_term(genmodel)) return 0.0;
    if (n_ == 0 || !pairs_.usable() || !has_run_pids(arr) ||
        !sums_by_category(gamma, gamma_G, tpar, genmodel))
        return genetic_literal(arr, gamma, gamma_G, tpar, genmodel);

    const PairTotals t = pairs_.tally(arr);
    const long long *n = t.pairs, *D = t.distance;
    double sum = 0.0;
    if (genmodel == kModelTD) {
        sum += category_sum(n[kSamePatient], D[kSamePatient], std::log(gamma), std::log(1 - gamma));
        sum += category_sum(n[kSameGroup], D[kSameGroup], std::log(gamma) + std::log(tpar),
                            std::log(1 - gamma * tpar));
        sum += category_sum(n[kOtherGroup], D[kOtherGroup], std::log(gamma_G),
                            std::log(1 - gamma_G));
        return sum;
    }
    sum += category_sum(n[kSamePatient] + n[kSameGroup], D[kSamePatient] + D[kSameGroup],
                        std::log(gamma), std::log(1 - gamma));
    sum += category_sum(n[kOtherGroup], D[kOtherGroup], std::log(gamma_G), std::log(1 - gamma_G));
    int imports = 0;
    for (int j = 0; j < n_; ++j) imports += arr[j].imported == 1;
    return sum + group_term(groups_.count(arr), imports, tpar);
}

bool FastLikelihood::has_run_pids(const augrec *arr) const {
    for (int j = 0; j < n_; ++j)
        if (pids_.first_position(arr[j].pid) != j) return false;
    return true;
}

double FastLikelihood::genetic_literal(const augrec *arr, double gamma, double gamma_G,
                                       double tpar, int genmodel) const {
    return genmodel == kModelIS ? likelihoodgen_IS(arr, distance_, gamma, gamma_G, tpar, seq_pid_)
                         : likelihoodgen_TD(arr, distance_, gamma, gamma_G, tpar, seq_pid_);
}

}  // namespace velquor
