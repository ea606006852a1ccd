#include "sampler/slice_updates.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "sampler/constants.h"
#include "sampler/rate_support.h"
#include "sampler/slice.h"

namespace velquor {
namespace {

// Coordinates in the order of one sweep.
enum Coord { kLogBeta = 0, kLogGamma = 1, kLogGammaG = 2, kLogTparOrPair = 3 };

double log_prior(const RunState &s, int param, double x) {
    return host::dexp(x, s.settings.prior[4 + (param - kBeta)], 1);
}

// The log density of the rates' full conditional, up to a constant, at
// params: the genetic term, the priors of gamma and tpar and their weight.
double genetic_part(RunState &s, const double *params, double tpar_power) {
    double f = s.eval->genetic_term(s.cur.data(), params);
    f += log_prior(s, kGamma, params[kGamma]) + log_prior(s, kTpar, params[kTpar]);
    if (tpar_power != 0.0) f += tpar_power * std::log(params[kTpar]);
    return f;
}

// One coordinate's update: `at(u)` writes the rates of coordinate value u
// into a parameter vector, `f` is the log density in that coordinate.
template <class At, class F>
void update_coord(RunState &s, int k, double u0, At at, F f, bool learn = true) {
    const double w = slice_width(s.adapt, s.settings.sampler, k);
    double *trial = s.params_prop;
    // The priors are restricted to the support: outside it the density is
    // -inf, so neither stepping out nor shrinkage leaves it.
    auto density = [&](double u) -> double {
        at(u, trial);
        if (!rates_in_support(trial, s.settings.genmodel)) return -INFINITY;
        return f(u, trial);
    };
    const double f0 = density(u0);
    const double u1 = slice_update(u0, f0, w, density);
    at(u1, s.params);
    at(u1, trial);
    if (learn && s.iter <= s.settings.sampler.warmup) s.adapt.moved[k] += std::fabs(u1 - u0);
}

void update_beta(RunState &s, bool learn) {
    update_coord(
        s, kLogBeta, std::log(s.params[kBeta]),
        [](double u, double *p) { p[kBeta] = std::exp(u); },
        [&](double u, const double *p) {
            return s.eval->trans_term(s.cur.data(), p[kBeta]) + log_prior(s, kBeta, p[kBeta]) + u;
        },
        learn);
}

void sweep(RunState &s, double tpar_power) {
    const bool pair = s.settings.genmodel == kModelTD && s.settings.sampler.pair_coords;

    update_beta(s, true);

    // With gamma * tpar held, gamma moves along its curve; the Jacobian of
    // (log gamma, log(gamma * tpar)) is gamma * tpar, a constant here.
    const double phi = s.params[kGamma] * s.params[kTpar];
    if (pair)
        update_coord(
            s, kLogGamma, std::log(s.params[kGamma]),
            [phi](double u, double *p) {
                p[kGamma] = std::exp(u);
                p[kTpar] = phi / p[kGamma];
            },
            [&](double, const double *p) { return genetic_part(s, p, tpar_power); });
    else
        update_coord(
            s, kLogGamma, std::log(s.params[kGamma]),
            [](double u, double *p) { p[kGamma] = std::exp(u); },
            [&](double u, const double *p) { return genetic_part(s, p, tpar_power) + u; });

    update_coord(
        s, kLogGammaG, std::log(s.params[kGammaG]),
        [](double u, double *p) { p[kGammaG] = std::exp(u); },
        [&](double u, const double *p) {
            return s.eval->genetic_term(s.cur.data(), p) + log_prior(s, kGammaG, p[kGammaG]) + u;
        });

    if (pair) {
        const double gamma = s.params[kGamma];
        update_coord(
            s, kLogTparOrPair, std::log(gamma * s.params[kTpar]),
            [gamma](double u, double *p) { p[kTpar] = std::exp(u) / gamma; },
            [&](double u, const double *p) { return genetic_part(s, p, tpar_power) + u; });
    } else {
        update_coord(
            s, kLogTparOrPair, std::log(s.params[kTpar]),
            [](double u, double *p) { p[kTpar] = std::exp(u); },
            [&](double u, const double *p) { return genetic_part(s, p, tpar_power) + u; });
    }
    if (s.iter <= s.settings.sampler.warmup) s.adapt.moves += 1;
}

}  // namespace

void slice_update_beta(RunState &s, bool learn) {
    for (int k = 0; k < kNumParams; ++k) s.params_prop[k] = s.params[k];
    update_beta(s, learn);
}

double slice_width(const SliceAdaptation &a, const SamplerSettings &set, int k) {
    if (a.moves <= 0) return set.start_width;
    return std::min(kMaxWidth, std::max(kMinWidth, kWidthPerMove * a.moved[k] / a.moves));
}

void slice_update_rates(RunState &s, double tpar_power) {
    for (int k = 0; k < kNumParams; ++k) s.params_prop[k] = s.params[k];
    for (int sweep_no = 0; sweep_no < s.settings.sampler.sweeps; ++sweep_no) sweep(s, tpar_power);
}

}  // namespace velquor
