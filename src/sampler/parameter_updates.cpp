/*
 * Redraws the six parameters while the network stays fixed. update_parameters sets the order:
 * report, tuning, Gibbs draws of p and z, then the rates. Both rate updates rely on s.ll_cur or
 * s.params being current, so the log-likelihood is recomputed once p and z have moved. Between
 * proposals params_prop mirrors params, and each path that rejects or redraws a value restores
 * that equality.
 */
#include "sampler/parameter_updates.h"

#include <cmath>

#include "host/host.h"
#include "proposal/kernel.h"
#include "sampler/constants.h"
#include "sampler/rate_support.h"
#include "sampler/slice_updates.h"

namespace velquor {
namespace {

// The four rates updated by random walk: beta, gamma, gamma_G, tpar.
constexpr int kFirstRate = kBeta;
constexpr int kNumRates = kNumParams - kFirstRate;

// Runs before the iteration's updates, so the figures describe the state the previous iteration
// left. The four terms are computed afresh rather than taken from ll_cur.
void print_progress(RunState &s) {
    const RunSettings &set = s.settings;
    if (s.iter % set.dot_period == 0) host::rprintf(".");
    if (s.iter % set.report_period != 0) return;

    host::rprintf("\n%d\n", s.iter);
    host::rprintf("Pos adm %d, num acq %d, no groups %d\n", s.counts.n_imports,
                  s.counts.n_acq, s.counts.n_groups);
    if (set.augmode > 1)
        host::rprintf("Col add: %d, TP: %d, FN: %d\n", s.counts.n_added, TP,
                      s.eval->num_fn(s.cur.data()));
    const augrec *arr = s.cur.data();
    double l1 = likelihoodimport(s.params[kP], s.counts.n_imports);
    double l2 = s.eval->tests_term(arr, s.params[kZ]);
    double l3 = s.eval->trans_term(arr, s.params[kBeta]);
    double l4 = s.eval->genetic_term(arr, s.params);
    host::rprintf("LL=%.3f %.3f %.3f %.3f\n", l1, l2, l3, l4);
    host::rprintf("p\tz\tbeta\tgamma\tgamma_G\ttpar\n");
    for (int k = 0; k < kNumParams; ++k) host::rprintf("%.5f\t", s.params[k]);
    host::rprintf("\n");
}

// Acceptances are compared as raw counts over kTuneEvery iterations, so the two thresholds are
// tied to that period. The new sizes are written through the settings' pointer into the entry's
// own vector, from which run_sampler later reports them.
void tune_step_sizes(RunState &s) {
    if (s.iter % kTuneEvery != 0) return;
    double *stepsd = s.settings.stepsd;
    for (int k = 0; k < kNumRates; ++k) {
        host::rprintf("s%d=%.6f", k + 1, stepsd[k]);
        if (s.n_accept[k] < kAcceptLow) {
            stepsd[k] *= kShrink;
            host::rprintf("-\t");
        } else if (s.n_accept[k] > kAcceptHigh) {
            stepsd[k] *= kGrow;
            host::rprintf("+\t");
        } else {
            host::rprintf("\t");
        }
        host::rprintf("\tAcc: %d\n", s.n_accept[k]);
    }
    // The next tuning must judge the new step sizes alone.
    for (int k = 0; k < kNumRates; ++k) s.n_accept[k] = 0;
}

// tpar_power: see Kernel::tpar_power.
void random_walk(RunState &s, int k, double tpar_power) {
    // Step sizes and acceptance counts are indexed from 0 at beta, parameters from kFirstRate. The
    // prior vector holds four beta-law shapes first, then the four exponential means.
    const int at = kFirstRate + k;
    const double mean = s.settings.prior[4 + k];
    double x = s.params[at] + host::rnorm(0.0, s.settings.stepsd[k]);
    s.params_prop[at] = x;
    // The negated test catches NaN as well as values at or below zero; these are rejected without
    // drawing a uniform.
    if (!(x > 0.0)) {
        s.params_prop[at] = s.params[at];
        return;
    }
    // Outside the support the target is -inf: the proposal is rejected
    // unevaluated, though its uniform is still drawn, as for a likelihood
    // that gives NaN there.
    const bool outside = s.settings.kernel->keeps_rates_in_support() &&
                         !rates_in_support(s.params_prop, s.settings.genmodel);
    double ll_prop = outside ? -INFINITY
                             : s.eval->loglikelihood(s.params_prop, s.cur.data(),
                                                     s.counts.n_imports);
    double new_value = ll_prop + host::dexp(x, mean, 1);
    double old_value = s.ll_cur + host::dexp(s.params[at], mean, 1);
    // Adds a factor tpar^tpar_power to the target on both sides. With power 3, a move from 0.5 to
    // 0.6 raises the log ratio by 3 * log(1.2), about 0.547.
    if (at == kTpar && tpar_power != 0.0) {
        new_value += tpar_power * std::log(x);
        old_value += tpar_power * std::log(s.params[at]);
    }
    double u = host::runif(0.0, 1.0);
    // A NaN difference compares false and so rejects. A difference of -0.5 is accepted with
    // probability exp(-0.5), about 0.61.
    if (!outside && std::log(u) < new_value - old_value) {
        s.params[at] = x;
        s.n_accept[k] += 1;
        // The next rate's walk compares against this value, so it must follow the accepted one.
        s.ll_cur = ll_prop;
    } else {
        s.params_prop[at] = s.params[at];
    }
}

}  // namespace

void gibbs_p_and_z(RunState &s) {
    const double *prior = s.settings.prior;
    const int imports = s.counts.n_imports;
    // Each patient is an importation or not: with prior shapes 1 and 1, 100 patients and 8
    // importations, p comes from Beta(9, 93). ll_cur is left stale here; the callers refresh it.
    s.params[kP] = host::rbeta(prior[0] + imports, prior[1] + (num_patients - imports));
    int fn = s.eval->num_fn(s.cur.data());
    // The tests' term enters the target to the power b, and so its counts.
    const double b = s.eval->temperature();
    // With prior shapes 1 and 1, b 0.5, TP 40 and fn 10, z comes from Beta(21, 6).
    s.params[kZ] = host::rbeta(prior[2] + b * TP, prior[3] + b * fn);
    s.params_prop[kP] = s.params[kP];
    s.params_prop[kZ] = s.params[kZ];
}

void print_start_report(RunState &s) {
    const augrec *arr = s.cur.data();
    double ll1 = likelihoodimport(s.params[kP], s.counts.n_imports);
    double ll2 = s.eval->tests_term(arr, s.params[kZ]);
    double ll3 = s.eval->trans_term(arr, s.params[kBeta]);
    double ll4 = s.eval->genetic_term(arr, s.params);
    // The total comes from its own evaluation, not from adding the four terms above.
    double ll = s.eval->loglikelihood(s.params, arr, s.counts.n_imports);
    host::rprintf("ll1 %.4f\nll2 %.4f\nll3 %.4f\nll4 %.4f\nLL %.4f\n", ll1, ll2, ll3, ll4, ll);
}

void update_parameters(RunState &s) {
    print_progress(s);
    const bool slice = s.settings.sampler.method == RateUpdate::Slice;
    if (!slice) tune_step_sizes(s);
    gibbs_p_and_z(s);
    const double tpar_power = s.settings.kernel->tpar_power(s);
    if (slice) {
        slice_update_rates(s, tpar_power);
        s.ll_cur = s.eval->loglikelihood(s.params, s.cur.data(), s.counts.n_imports);
        return;
    }
    // p and z have just changed, and the first walk needs the matching log-likelihood.
    s.ll_cur = s.eval->loglikelihood(s.params, s.cur.data(), s.counts.n_imports);
    for (int k = 0; k < kNumRates; ++k) random_walk(s, k, tpar_power);
}

}  // namespace velquor
