#include "likelihood/fast_likelihood.h"

#include <algorithm>
#include <cmath>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"
#include "likelihood/model.h"
#include "likelihood/pair_sums.h"

namespace velquor {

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

    const double sum = pair_sum(pairs_.tally(arr), gamma, gamma_G, tpar, genmodel);
    if (genmodel == kModelTD) return sum;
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
