// The exact kernel's slice updates of the rates: the path of one update
// under scripted draws, and, with the network held (augmode 0), the law of
// the draws against the rates' posterior given the network, integrated on a
// grid from the literal likelihood functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "proposal/kernel.h"
#include "sampler/parameter_updates.h"
#include "sampler/sampler_settings.h"
#include "sampler/slice.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;

// ---- The settings vector ---------------------------------------------------

TEST(SamplerSettings, TheEntryRefusesSettingsItCannotRun) {
    struct Case {
        std::vector<double> v;
        const char *says;  // empty: accepted
    };
    const Case cases[] = {
        {{1, 2, 500, 1, 1, 1}, ""},
        {{0, 1, 0, 0, 1e-4, 1}, ""},
        {{2, 2, 500, 1, 1, 1}, "method must be 0 or 1"},
        {{1, 0, 500, 1, 1, 1}, "sweeps must be a whole number from 1 to 1000"},
        {{1, 1.5, 500, 1, 1, 1}, "sweeps must be a whole number"},
        {{1, 2, -1, 1, 1, 1}, "warm-up must be a whole number"},
        {{1, 2, NAN, 1, 1, 1}, "warm-up must be a whole number"},
        {{1, 2, 500, 0.5, 1, 1}, "pair coordinates must be 0 or 1"},
        {{1, 2, 500, 1, 0, 1}, "starting width must be a number from"},
        {{1, 2, 500, 1, INFINITY, 1}, "starting width must be a number from"},
        {{1, 2, 500, 1, 1, 0}, ""},
        {{1, 2, 500, 1, 1, 0.25}, ""},
        {{1, 2, 500, 1, 1, -0.01}, "temperature must be a number from 0 to 1"},
        {{1, 2, 500, 1, 1, 1.5}, "temperature must be a number from 0 to 1"},
        {{1, 2, 500, 1, 1, NAN}, "temperature must be a number from 0 to 1"},
    };
    for (const Case &c : cases) {
        const std::string why = velquor::check_sampler_settings(c.v.data());
        if (*c.says == 0)
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    const velquor::SamplerSettings s = velquor::read_sampler_settings(cases[0].v.data());
    EXPECT_EQ(s.method, velquor::RateUpdate::Slice);
    EXPECT_EQ(s.sweeps, 2);
    EXPECT_EQ(s.warmup, 500);
    EXPECT_TRUE(s.pair_coords);
    EXPECT_EQ(s.temperature, 1.0);
    EXPECT_EQ(velquor::read_sampler_settings(cases[11].v.data()).temperature, 0.25);
}

// ---- One update, scripted -----------------------------------------------

TEST(SliceUpdate, StepsOutThenShrinksTowardTheCurrentValue) {
    testhost::reset();
    std::vector<double> asked;
    auto f = [&](double x) {
        asked.push_back(x);
        return -x * x / 2;
    };
    // Level -0.125 (the slice is |x| < 0.5); interval [-0.3, 0.7]; the
    // step-out budget split 16 left, 15 right; then the shrinkage points
    // 0.5 (on the slice's edge, outside) and -0.4.
    testhost::queue_runif({std::exp(-0.125), 0.3, 0.5, 0.9, 0.5});
    const double x = velquor::slice_update(0.0, 0.0, 1.0, f);
    EXPECT_FALSE(testhost::underflowed());
    EXPECT_EQ(testhost::draw_kinds(), "uuuuu");
    const std::vector<double> expected = {-0.3, -1.3, 0.7, 0.5, -0.4};
    ASSERT_EQ(asked.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(asked[k], expected[k], 1e-12);
    EXPECT_NEAR(x, -0.4, 1e-12);
}

TEST(SliceUpdate, TheStepOutBudgetAndTheSupportBoundTheInterval) {
    testhost::reset();
    std::vector<double> asked;
    // Support x > -0.2: NaN below it lies outside every slice.
    auto f = [&](double x) {
        asked.push_back(x);
        return x > -0.2 ? -x * x / 2 : std::nan("");
    };
    // A budget split with nothing on the left: only the right end steps out.
    testhost::queue_runif({0.999, 0.5, 0.0, 0.25});
    const double x = velquor::slice_update(0.0, 0.0, 0.1, f);
    EXPECT_EQ(asked.front(), 0.05);  // the right end, stepped out from 0.05 until outside
    EXPECT_LT(asked.size(), 40u);
    EXPECT_GT(x, -0.2);
    EXPECT_FALSE(testhost::underflowed());
}

TEST(SliceUpdate, ACurrentValueOfNoFiniteDensityIsKeptWithoutADraw) {
    testhost::reset();
    auto f = [](double) { return 0.0; };
    EXPECT_EQ(velquor::slice_update(1.5, -INFINITY, 1.0, f), 1.5);
    EXPECT_EQ(velquor::slice_update(1.5, std::nan(""), 1.0, f), 1.5);
    EXPECT_EQ(testhost::draw_kinds(), "");
}

// Slices narrower and wider than the density, and a density whose mode is
// the boundary at 0: the update leaves the law in place whatever the width.
TEST(SliceUpdate, DrawsTheDensityWhateverTheWidth) {
    struct Case {
        const char *name;
        double shape, rate, width;
    };
    const Case cases[] = {{"gamma, narrow slice", 3, 200, 0.002},
                          {"gamma, wide slice", 100, 10000, 0.5},
                          {"exponential", 1, 50, 0.05}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        testhost::use_generator(11);
        auto f = [&](double x) {
            return x > 0 ? (c.shape - 1) * std::log(x) - c.rate * x : -INFINITY;
        };
        double x = c.shape / c.rate, s1 = 0, s2 = 0;
        const int n = 40000;
        for (int t = 0; t < n; ++t) {
            x = velquor::slice_update(x, f(x), c.width, f);
            s1 += x;
            s2 += x * x;
        }
        const double mean = c.shape / c.rate, sd = std::sqrt(c.shape) / c.rate;
        const double got_mean = s1 / n, got_sd = std::sqrt(s2 / n - got_mean * got_mean);
        EXPECT_NEAR(got_mean, mean, 0.04 * sd);
        EXPECT_NEAR(got_sd, sd, 0.04 * sd);
    }
}

// ---- The law of the draws, network held ----------------------------------

// p1 and p3 are admitted on day 1, so neither has an earlier importation;
// p5 comes later and, under IS, joins p1's group.  Both groups hold an
// acquisition, and p1 and p2 have two sequences each, so every category of
// pairs is scored under TD.
fx::StateBuilder held_ward(int genmodel) {
    fx::StateBuilder b;
    b.genmodel = genmodel;
    b.augmode = 0;
    b.span = 8;
    b.records = {importation(1, 1, 8), acquisition(2, 2, 8, 3, 1, 1), importation(3, 1, 7),
                 acquisition(4, 2, 8, 4, 3, 3), importation(5, 3, 8, genmodel == 1 ? 1 : 5)};
    b.seq_pid = {1, 1, 2, 3, 4, 2, 5};
    const int n = 7;
    const int d[n][n] = {{0, 2, 3, 9, 8, 4, 3},  {2, 0, 1, 10, 9, 2, 4}, {3, 1, 0, 11, 12, 1, 5},
                         {9, 10, 11, 0, 2, 9, 8}, {8, 9, 12, 2, 0, 10, 9}, {4, 2, 1, 9, 10, 0, 3},
                         {3, 4, 5, 8, 9, 3, 0}};
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) b.distance.push_back(d[j][k]);
    b.prior = {1, 1, 1, 1, 0.05, 0.3, 0.1, 0.7};
    return b;
}

// A grid over the log scale of a rate, with its cumulative law.
struct GridLaw {
    std::vector<double> u, cdf;
    double cdf_at(double x) const {
        const double v = std::log(x);
        auto it = std::lower_bound(u.begin(), u.end(), v);
        if (it == u.begin()) return 0.0;
        if (it == u.end()) return 1.0;
        const size_t k = static_cast<size_t>(it - u.begin());
        const double t = (v - u[k - 1]) / (u[k] - u[k - 1]);
        return cdf[k - 1] + t * (cdf[k] - cdf[k - 1]);
    }
};

// From log densities of u = log x on the grid (the Jacobian included).
GridLaw law_of(const std::vector<double> &u, const std::vector<double> &logd) {
    GridLaw g;
    g.u = u;
    const double top = *std::max_element(logd.begin(), logd.end());
    double sum = 0;
    g.cdf.push_back(0);
    for (size_t k = 1; k < u.size(); ++k) {
        auto dens = [&](size_t j) { return std::isfinite(logd[j]) ? std::exp(logd[j] - top) : 0.0; };
        sum += 0.5 * (dens(k) + dens(k - 1)) * (u[k] - u[k - 1]);
        g.cdf.push_back(sum);
    }
    for (double &c : g.cdf) c /= sum;
    return g;
}

std::vector<double> log_grid(double lo, double hi, int n) {
    std::vector<double> u;
    for (int k = 0; k < n; ++k) u.push_back(lo + (hi - lo) * k / (n - 1));
    return u;
}

// Largest gap between the draws' empirical law and the grid law, over the
// percentiles of the draws.
double ks_gap(std::vector<double> draws, const GridLaw &g) {
    std::sort(draws.begin(), draws.end());
    double gap = 0;
    for (int q = 1; q < 100; ++q) {
        const size_t k = draws.size() * q / 100;
        gap = std::max(gap, std::fabs(g.cdf_at(draws[k]) - (k + 0.5) / draws.size()));
    }
    return gap;
}

double log_exp_prior(double x, double mean) { return -std::log(mean) - x / mean; }

// p1 alone is sequenced, so the pairs see gamma alone: no pair across
// groups, and under TD none of two patients of one group.  gamma_G then
// follows its prior, and under TD tpar too, but for gamma * tpar < 1; broad
// priors would put most of their mass outside the support.
fx::StateBuilder prior_only_ward(int genmodel) {
    fx::StateBuilder b;
    b.genmodel = genmodel;
    b.augmode = 0;
    b.span = 8;
    b.records = {importation(1, 1, 8), acquisition(2, 2, 8, 3, 1, 1),
                 importation(3, 2, 8, genmodel == 1 ? 1 : 3)};
    b.seq_pid = {1, 1, 1};
    b.distance = {0, 2, 3, 2, 0, 1, 3, 1, 0};
    b.prior = {1, 1, 1, 1, 0.05, 0.3, 5, 5};
    return b;
}

struct LawCase {
    const char *name;
    int genmodel;
    bool pair_coords;
    fx::StateBuilder (*ward)(int);
    double first;  // importations with no earlier importation, under IS
};

const LawCase kLawCases[] = {
    {"TD, pair coordinates", 2, true, held_ward, 0},
    {"TD, plain coordinates", 2, false, held_ward, 0},
    {"IS: no factor tpar for the two first importations", 1, true, held_ward, 2},
    {"no genetic term: the priors", 3, true, held_ward, 0},
    {"TD, gamma_G and tpar held in by the support alone", 2, true, prior_only_ward, 0},
    {"TD, plain coordinates, held in by the support alone", 2, false, prior_only_ward, 0},
    {"IS, gamma_G held in by the support alone", 1, true, prior_only_ward, 1},
};

// The support of the rates: the priors are restricted to it.  Apart from
// the order of gamma_G below the rate within a group, each rate's bounds
// involve gamma and tpar alone.
bool in_bounds(int genmodel, double g, double gg, double t) {
    return g < 1 && gg < 1 && (genmodel == 2 ? g * t < 1 : t < 1);
}

bool in_support(int genmodel, double g, double gg, double t) {
    return in_bounds(genmodel, g, gg, t) && gg < fx::order_bound(genmodel, g, t);
}

TEST(SliceUpdates, HeldNetworkDrawsFollowTheRatesPosterior) {
    using namespace velquor;
    for (const LawCase &c : kLawCases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        testhost::use_generator(7);
        auto s = c.ward(c.genmodel).build();
        s->settings.kernel = &exact_kernel();
        s->settings.dot_period = s->settings.report_period = 1 << 30;
        s->settings.sampler = SamplerSettings{RateUpdate::Slice, 1, 2000, c.pair_coords, 1.0};
        const int iters = 40000;
        std::vector<std::vector<double>> draws(4);
        int outside = 0;
        for (s->iter = 1; s->iter <= iters; ++s->iter) {
            update_parameters(*s);
            for (int k = 0; k < 4; ++k) draws[k].push_back(s->params[kBeta + k]);
            const double *p = s->params;
            if (!(p[kBeta] > 0 && p[kGamma] > 0 && p[kGammaG] > 0 && p[kTpar] > 0 &&
                  in_support(c.genmodel, p[kGamma], p[kGammaG], p[kTpar])))
                ++outside;
            ASSERT_DOUBLE_EQ(s->ll_cur, s->eval->loglikelihood(s->params, s->cur.data(),
                                                               s->counts.n_imports));
        }
        EXPECT_EQ(outside, 0);

        // The posterior given the network, from the literal functions.  The
        // genetic term is a sum of a part in gamma and tpar and a part in
        // gamma_G, so the joint law is a product but for the order: each
        // marginal sums the other part over the points the order allows.
        const augrec *arr = s->cur.data();
        const double *prior = s->prior.data();
        auto genetic = [&](double g, double gg, double t) -> double {
            if (c.genmodel == 1) return likelihoodgen_IS(const_cast<augrec *>(arr), s->distance.data(),
                                                         g, gg, t, s->seq_pid.data());
            if (c.genmodel == 2) return likelihoodgen_TD(const_cast<augrec *>(arr), s->distance.data(),
                                                         g, gg, t, s->seq_pid.data());
            return 0.0;
        };
        const double first = c.first, g0 = 0.1, gg0 = 0.001, t0 = 0.3;
        std::vector<double> u = log_grid(-14, 4, 1801);
        std::vector<double> lb, lgg_part;
        for (double v : u) {
            const double x = std::exp(v);
            lb.push_back(likelihoodtrans(const_cast<augrec *>(arr), x) + log_exp_prior(x, prior[4]) + v);
            double part = x < 1 ? genetic(g0, x, t0) - genetic(g0, gg0, t0) +
                                      log_exp_prior(x, prior[6]) + v
                                : -INFINITY;
            lgg_part.push_back(std::isnan(part) ? -INFINITY : part);
        }
        const fx::LogSumsBelow gg_below(u, lgg_part);
        std::vector<double> ug = log_grid(-10, 2, 481), ut = log_grid(-10, 5, 601);
        std::vector<double> lg(ug.size(), -INFINITY), lt(ut.size(), -INFINITY);
        std::vector<std::pair<double, double>> cells;  // (order bound, log weight)
        for (size_t a = 0; a < ug.size(); ++a)
            for (size_t b = 0; b < ut.size(); ++b) {
                const double g = std::exp(ug[a]), t = std::exp(ut[b]);
                if (!in_bounds(c.genmodel, g, gg0, t)) continue;
                double v = genetic(g, gg0, t) + log_exp_prior(g, prior[5]) +
                           log_exp_prior(t, prior[7]) - first * ut[b] + ug[a] + ut[b];
                if (std::isnan(v)) v = -INFINITY;
                const double bound = fx::order_bound(c.genmodel, g, t);
                cells.push_back({bound, v});
                fx::add_log(lg[a], v + gg_below.below(bound));
                fx::add_log(lt[b], v + gg_below.below(bound));
            }
        // above[k]: log of the gamma-and-tpar part summed over the cells
        // whose bound exceeds u[k].
        std::sort(cells.begin(), cells.end());
        std::vector<double> tail(cells.size() + 1, -INFINITY);
        for (size_t k = cells.size(); k-- > 0;) {
            tail[k] = tail[k + 1];
            fx::add_log(tail[k], cells[k].second);
        }
        std::vector<double> lgg;
        for (size_t k = 0; k < u.size(); ++k) {
            const double x = std::exp(u[k]);
            auto first_above = std::upper_bound(
                cells.begin(), cells.end(), std::make_pair(x, HUGE_VAL));
            lgg.push_back(lgg_part[k] + tail[first_above - cells.begin()]);
        }
        const GridLaw laws[4] = {law_of(u, lb), law_of(ug, lg), law_of(u, lgg), law_of(ut, lt)};
        const char *names[4] = {"beta", "gamma", "gamma_G", "tpar"};
        for (int k = 0; k < 4; ++k) {
            // Drop the warm-up, in which the widths still change.
            std::vector<double> kept(draws[k].begin() + 2000, draws[k].end());
            const double gap = ks_gap(kept, laws[k]);
            std::printf("%s, %s: largest gap %.4f\n", c.name, names[k], gap);
            EXPECT_LT(gap, 0.025) << names[k];
        }
    }
}

}  // namespace
