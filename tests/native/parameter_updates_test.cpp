// Gibbs and random-walk updates, tuning and the console reports.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "proposal/kernel.h"
#include "sampler/parameter_updates.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

fx::StateBuilder two_patients() {
    fx::StateBuilder b;
    b.genmodel = 3;
    b.augmode = 0;
    b.records = {fx::importation(1, 1, 5), fx::acquisition(2, 2, 6, 3, 1, 1)};
    return b;
}

class ParameterUpdates : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

TEST_F(ParameterUpdates, DrawOrderAndNonPositiveProposalsDrawNoUniform) {
    auto s = two_patients().build();
    s->iter = 1;
    // beta proposal exactly 0, gamma accepted, gamma_G negative, tpar rejected.
    testhost::queue_rbeta({0.2, 0.7});
    testhost::queue_rnorm({-0.005, 0.01, -1.0, 0.05});
    testhost::queue_runif({1e-300, 0.999999});
    velquor::update_parameters(*s);
    EXPECT_EQ(testhost::draw_kinds(), "bbnnunnu");
    EXPECT_FALSE(testhost::underflowed());
    const auto &d = testhost::draws();
    EXPECT_DOUBLE_EQ(d[0].a, 1 + 1);          // prior[0] + n_imports
    EXPECT_DOUBLE_EQ(d[0].b, 1 + (2 - 1));    // prior[1] + N - n_imports
    EXPECT_DOUBLE_EQ(d[2].b, s->settings.stepsd[0]);
    EXPECT_DOUBLE_EQ(s->params[0], 0.2);
    EXPECT_DOUBLE_EQ(s->params[1], 0.7);
    EXPECT_DOUBLE_EQ(s->params[2], 0.005);
    EXPECT_DOUBLE_EQ(s->params[3], 0.11);
    EXPECT_DOUBLE_EQ(s->params[4], 0.05);
    EXPECT_DOUBLE_EQ(s->params[5], 0.8);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s->params[k], s->params_prop[k]);
    EXPECT_EQ(s->n_accept[0], 0);
    EXPECT_EQ(s->n_accept[1], 1);
    double ll = loglikelihood(s->params, s->cur.data(), s->distance.data(), s->data.seq_pid,
                              s->data.results, s->counts.n_imports, 3);
    EXPECT_DOUBLE_EQ(s->ll_cur, ll);
}

// The exact kernel's walks reject a proposal outside the rates' support
// unevaluated but still draw its uniform; the reference kernel's priors are
// unrestricted, so there gamma = 1.05 and tpar = 1.75 are accepted.
TEST_F(ParameterUpdates, ExactKernelWalksRejectProposalsOutsideTheSupport) {
    struct Case {
        const char *name;
        const velquor::Kernel *kernel;
        int genmodel;
        double gamma, tpar;  // after the update
    };
    const Case cases[] = {
        {"reference kernel", &velquor::reference_kernel(), 3, 1.05, 1.75},
        {"exact kernel", &velquor::exact_kernel(), 3, 0.1, 0.8},
        {"exact kernel, TD: gamma * tpar above 1", &velquor::exact_kernel(), 2, 0.1, 0.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder b = two_patients();
        b.genmodel = c.genmodel;
        auto s = b.build();
        s->settings.kernel = c.kernel;
        s->iter = 1;
        // beta -0.005 (not positive), gamma +0.95, gamma_G -1 (not
        // positive), tpar +0.95; under TD the tpar step is +9.5, beyond
        // gamma * tpar = 1.
        testhost::queue_rbeta({0.2, 0.7});
        testhost::queue_rnorm({-0.005, 0.95, -1.0, c.genmodel == 2 ? 9.5 : 0.95});
        testhost::queue_runif({1e-300, 1e-300});
        velquor::update_parameters(*s);
        EXPECT_EQ(testhost::draw_kinds(), "bbnnunnu");
        EXPECT_DOUBLE_EQ(s->params[velquor::kGamma], c.gamma);
        EXPECT_DOUBLE_EQ(s->params[velquor::kTpar], c.tpar);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(s->params[k], s->params_prop[k]);
        EXPECT_DOUBLE_EQ(s->ll_cur, s->eval->loglikelihood(s->params, s->cur.data(),
                                                           s->counts.n_imports));
    }
}

TEST_F(ParameterUpdates, ZDrawUsesTrueAndFalseNegatives) {
    fx::StateBuilder b = two_patients();
    auto s = b.build();
    fx::set_result(s->results, b.span, 1, 4, 0);  // a negative on a colonised day
    s->data.results = s->results.data();
    s->eval.reset(new velquor::Evaluator(velquor::EvaluationPath::Incremental, s->data,
                                         s->cur.data(), s->prop.data()));
    testhost::use_generator(1);
    velquor::update_parameters(*s);
    const auto &d = testhost::draws();
    EXPECT_DOUBLE_EQ(d[1].a, 1 + TP);
    EXPECT_DOUBLE_EQ(d[1].b, 1 + 1);
}

TEST_F(ParameterUpdates, TuningAtIteration1000) {
    auto s = two_patients().build();
    s->settings.print_exp = 2;
    s->settings.dot_period = 100;
    s->settings.report_period = 1000;
    s->iter = 1000;
    int counts[4] = {199, 200, 400, 401};
    for (int k = 0; k < 4; ++k) s->n_accept[k] = counts[k];
    s->settings.stepsd[0] = 1.0;
    s->settings.stepsd[1] = 0.5;
    s->settings.stepsd[2] = 0.25;
    s->settings.stepsd[3] = 2.0;
    testhost::use_generator(2);
    velquor::update_parameters(*s);
    const std::string &out = testhost::console();
    // Dot, report, then the tuning lines.
    EXPECT_EQ(out.substr(0, 7), ".\n1000\n");
    auto at = out.find("s1=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(out.find("p\tz\tbeta\tgamma\tgamma_G\ttpar\n"), at);
    EXPECT_EQ(out.substr(at),
              "s1=1.000000-\t\tAcc: 199\n"
              "s2=0.500000\t\tAcc: 200\n"
              "s3=0.250000\t\tAcc: 400\n"
              "s4=2.000000+\t\tAcc: 401\n");
    EXPECT_DOUBLE_EQ(s->settings.stepsd[0], 0.8);
    EXPECT_DOUBLE_EQ(s->settings.stepsd[1], 0.5);
    EXPECT_DOUBLE_EQ(s->settings.stepsd[2], 0.25);
    EXPECT_DOUBLE_EQ(s->settings.stepsd[3], 2.5);
    // The counters restart before this iteration's updates.
    for (int k = 0; k < 4; ++k) EXPECT_LE(s->n_accept[k], 1);
}

TEST_F(ParameterUpdates, ReportShowsThePreviousState) {
    auto s = two_patients().build();
    s->settings.augmode = 2;
    s->settings.dot_period = 1;
    s->settings.report_period = 10;
    s->iter = 10;
    testhost::use_generator(4);
    velquor::update_parameters(*s);
    auto lines = testhost::console_lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], ".");
    EXPECT_EQ(lines[1], "10");
    EXPECT_EQ(lines[2], "Pos adm 1, num acq 1, no groups 1");
    EXPECT_EQ(lines[3], "Col add: 0, TP: 0, FN: 0");
    EXPECT_EQ(lines[4].substr(0, 3), "LL=");
    EXPECT_EQ(lines[4].substr(lines[4].size() - 6), " 0.000");
    EXPECT_EQ(lines[5], "p\tz\tbeta\tgamma\tgamma_G\ttpar");
    EXPECT_EQ(lines[6], "0.05000\t0.75000\t0.00500\t0.10000\t0.05000\t0.80000\t");
}

struct PeriodCase {
    double print_exp;
    int dots_in_100;
    int reports_in_100;
};

TEST_F(ParameterUpdates, ConsolePeriods) {
    for (PeriodCase c : {PeriodCase{0, 100, 10}, PeriodCase{0.5, 33, 3}, PeriodCase{2, 1, 0}}) {
        SCOPED_TRACE(c.print_exp);
        testhost::reset();
        testhost::use_generator(9);
        fx::Ward w;
        w.span = 10;
        w.genmodel = 3;
        w.add(fx::importation(1, 1, 5));
        w.n_iter = 100;
        w.print_exp = c.print_exp;
        w.run();
        int dots = 0, reports = 0;
        for (const std::string &line : testhost::console_lines()) {
            if (line.rfind("Pos adm", 0) == 0) ++reports;
            if (!line.empty() && line.find_first_not_of('.') == std::string::npos)
                dots += static_cast<int>(line.size());
        }
        EXPECT_EQ(dots, c.dots_in_100);
        EXPECT_EQ(reports, c.reports_in_100);
    }
}

TEST_F(ParameterUpdates, ShortRunLeavesStepSizesAlone) {
    testhost::use_generator(11);
    fx::Ward w;
    w.span = 10;
    w.genmodel = 3;
    w.add(fx::importation(1, 1, 5));
    w.add(fx::uncolonised(2, 1, 5));
    w.n_iter = 999;
    std::vector<double> before = w.stepsd;
    w.run();
    EXPECT_EQ(w.stepsd, before);
    w.n_iter = 1000;
    w.run();
    EXPECT_NE(w.stepsd, before);
}

}  // namespace

namespace {

// Field 10 of every line is the log-likelihood of that line's parameters
// and state (the network stays at the start without augmentation).
TEST(TraceLikelihood, FieldTenIsTheLogLikelihoodOfTheLine) {
    for (int genmodel : {1, 2, 3}) {
        SCOPED_TRACE(genmodel);
        testhost::reset();
        testhost::use_generator(17);
        fx::Ward w;
        w.genmodel = genmodel;
        std::vector<augrec> recs = {fx::importation(1, 1, 6), fx::acquisition(2, 2, 9, 3, 1, 1),
                                    fx::importation(3, 4, 10, 1), fx::uncolonised(4, 1, 10)};
        for (const augrec &r : recs) w.add(r);
        w.set_result(1, 2, 1);
        w.set_result(2, 5, 0);
        w.set_result(2, 6, 1);
        w.seq_pid = {1, 2, 3};
        w.distance = {0, 3, 8, 3, 0, 7, 8, 7, 0};
        w.n_iter = 50;
        w.run();
        for (const std::string &line : w.trace_lines()) {
            auto f = fx::split_tabs(line);
            double params[6];
            for (int k = 0; k < 6; ++k) params[k] = std::stod(f[k]);
            double ll = loglikelihood(params, recs.data(), w.distance.data(), w.seq_pid.data(),
                                      w.results.data(), std::stoi(f[6]), genmodel);
            // The parameters are printed with 8 decimals.
            EXPECT_NEAR(std::stod(f[9]), ll, 1e-5 * std::fabs(ll) + 1e-5);
        }
    }
}

}  // namespace
