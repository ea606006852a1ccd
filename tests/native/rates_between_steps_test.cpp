// The updates of p, z and beta that the exact kernel makes between blocks
// of augmentation steps: each must draw from the conditional law of its
// parameter given the network, or the chain's law drifts from the
// posterior.  The draws come from the test host's generator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"
#include "sampler/rates_between_steps.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

struct Moments {
    double mean = 0, sd = 0;
};

Moments moments_of(const std::vector<double> &x) {
    Moments m;
    for (double v : x) m.mean += v;
    m.mean /= static_cast<double>(x.size());
    for (double v : x) m.sd += (v - m.mean) * (v - m.mean);
    m.sd = std::sqrt(m.sd / static_cast<double>(x.size() - 1));
    return m;
}

// Mean and sd of a density on (0, hi] known up to a constant, by the
// midpoint rule on a fine grid.
template <class LogDensity>
Moments grid_moments(LogDensity f, double hi) {
    constexpr int kCells = 200000;
    const double h = hi / kCells;
    std::vector<double> lf(kCells);
    double top = -INFINITY;
    for (int c = 0; c < kCells; ++c) top = std::max(top, lf[c] = f((c + 0.5) * h));
    double w = 0, s1 = 0, s2 = 0;
    for (int c = 0; c < kCells; ++c) {
        const double x = (c + 0.5) * h, p = std::exp(lf[c] - top);
        w += p;
        s1 += p * x;
        s2 += p * x * x;
    }
    Moments m;
    m.mean = s1 / w;
    m.sd = std::sqrt(s2 / w - m.mean * m.mean);
    return m;
}

// A ward whose transmission term pulls beta away from its prior: two
// acquisitions from one importation and a patient never colonised.
TEST(RatesBetweenSteps, DrawsEachRateFromItsConditionalGivenTheNetwork) {
    testhost::reset();
    testhost::use_generator(5);
    fx::StateBuilder b;
    b.span = 12;
    b.records = {importation(1, 1, 12), acquisition(2, 1, 10, 3, 1, 1),
                 acquisition(3, 2, 12, 6, 1, 1), uncolonised(4, 1, 12)};
    b.results = fx::results_for(b.records, b.span);
    for (int day : {1, 4, 8}) fx::set_result(b.results, b.span, 0, day, day == 4 ? 0 : 1);
    fx::set_result(b.results, b.span, 1, 5, 1);
    fx::set_result(b.results, b.span, 2, 7, 0);
    fx::set_result(b.results, b.span, 2, 9, 1);
    b.stepsd = {0.02, 0.05, 0.05, 0.1};
    b.prior = {2, 3, 4, 1.5, 0.05, 1, 1, 1};
    auto s = b.build();
    const augrec *x = s->cur.data();
    const int fn = s->eval->num_fn(x);

    std::vector<double> p, z, beta;
    for (int t = 0; t < 30000; ++t) {
        velquor::update_rates_between_steps(*s);
        p.push_back(s->params[velquor::kP]);
        z.push_back(s->params[velquor::kZ]);
        beta.push_back(s->params[velquor::kBeta]);
        ASSERT_EQ(s->ll_cur, s->eval->loglikelihood(s->params, x, s->counts.n_imports));
    }
    const Moments want_beta = grid_moments(
        [&](double v) { return s->eval->trans_term(x, v) + (-v / 0.05 - std::log(0.05)); }, 1.0);
    const Moments got_beta = moments_of(beta);
    EXPECT_NEAR(got_beta.mean, want_beta.mean, 0.04 * want_beta.sd);
    EXPECT_NEAR(got_beta.sd, want_beta.sd, 0.04 * want_beta.sd);

    // Beta(a + imports, b + others) and Beta(c + TP, d + FN).
    const double pa = 2 + 1, pb = 3 + 3, za = 4 + TP, zb = 1.5 + fn;
    EXPECT_NEAR(moments_of(p).mean, pa / (pa + pb), 0.01);
    EXPECT_NEAR(moments_of(z).mean, za / (za + zb), 0.01);
}

// One iteration of 61 steps: p and z are drawn once before the steps in
// every run, and again after steps 30 and 60 in the exact kernel's runs
// with slice-sampled rates only; the random-walk runs keep one update of
// each rate per iteration.
TEST(RatesBetweenSteps, ComeEveryThirtyStepsInTheExactKernelsSliceRunsOnly) {
    struct Case {
        const char *name;
        bool exact;
        std::vector<double> sampler;
        int betas;
    };
    const Case cases[] = {{"exact, slice", true, {1, 2, 0, 1, 1, 1}, 6},
                          {"exact, random walk", true, {0, 1, 0, 1, 1, 1}, 2},
                          {"reference", false, {0, 1, 0, 1, 1, 1}, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        testhost::use_generator(3);
        fx::Ward w;
        w.genmodel = 2;
        w.augmode = 1;
        w.n_aug = 61;
        w.sampler = c.sampler;
        w.add(importation(1, 1, 8));
        w.add(acquisition(2, 1, 9, 3, 1, 1));
        w.add(uncolonised(3, 2, 9));
        if (c.exact)
            w.run_exact();
        else
            w.run();
        int betas = 0;
        for (const testhost::Draw &d : testhost::draws()) betas += d.kind == 'b';
        EXPECT_EQ(betas, c.betas);
    }
}

}  // namespace
