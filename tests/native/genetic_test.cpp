// Genetic likelihood: the two models on hand-computed pairs, and model 1's
// group term.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"

namespace {

constexpr int kSpan = 10;
constexpr double kGamma = 0.2, kGammaG = 0.01, kTpar = 0.6;

double term(double q, double d) { return std::log(q) + d * std::log(1 - q); }
double shared(double d) {
    return std::log(kGamma) + std::log(kTpar) + d * std::log(1 - kGamma * kTpar);
}

class GeneticTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

TEST_F(GeneticTest, PairsUnderBothModels) {
    const double lt = std::log(kTpar);
    struct Case {
        const char *name;
        std::vector<augrec> arr;
        std::vector<int> seq_pid;
        std::vector<int> distance;  // row-major, only k < j read
        double is, td;
        std::string console;
    } cases[] = {
        {"no sequence pair", {fx::importation(1, 1, 5)}, {1}, {0}, lt, 0.0, ""},
        {"two sequences of one patient",
         {fx::importation(1, 1, 5)}, {1, 1}, {0, 0, 7, 0},
         term(kGamma, 7) + lt, term(kGamma, 7), ""},
        {"two patients of one group",
         {fx::importation(1, 1, 5), fx::acquisition(2, 1, 5, 3, 1, 1)}, {1, 2}, {0, 0, 5, 0},
         term(kGamma, 5) + lt, shared(5), ""},
        {"patients of different groups",
         {fx::importation(1, 1, 5), fx::importation(2, 2, 6)}, {1, 2}, {0, 0, 12, 0},
         term(kGammaG, 12) + 2 * lt, term(kGammaG, 12), ""},
        {"earlier sequence of an uncolonised patient",
         {fx::uncolonised(1, 1, 5), fx::importation(2, 2, 6)}, {1, 2}, {0, 0, 3, 0},
         term(kGammaG, 3) + lt, term(kGammaG, 3), "Group not found for 2, 1 (2, 0)\n"},
        {"later sequence of an uncolonised patient is not scored",
         {fx::importation(1, 1, 5), fx::uncolonised(2, 2, 6)}, {1, 2}, {0, 0, 3, 0},
         lt, 0.0, ""},
        // Two zero groups compare equal.
        {"colonised record without a group against an uncolonised one",
         {fx::importation(1, 1, 5), fx::acquisition(2, 1, 5, 3, 1, 0), fx::uncolonised(3, 1, 5)},
         {3, 2}, {0, 0, 4, 0},
         term(kGamma, 4) + lt, shared(4), "Group not found for 2, 3 (0, 0)\n"},
        {"extreme distances are reported and scored",
         {fx::importation(1, 1, 5)}, {1, 1, 1}, {0, 0, 0, 10000, 0, 0, 10001, 2, 0},
         3 * std::log(kGamma) + 20003 * std::log(1 - kGamma) + lt,
         3 * std::log(kGamma) + 20003 * std::log(1 - kGamma),
         "Extreme distance: j=2, k=0, seqID=1\n"},
        // Record order decides the order of the messages, not j.
        {"messages follow the records",
         {fx::importation(2, 1, 5), fx::importation(1, 1, 5), fx::uncolonised(9, 1, 5)},
         {9, 1, 2}, {0, 0, 0, 1, 0, 0, 10002, 3, 0},
         term(kGammaG, 1) + term(kGammaG, 10002) + term(kGammaG, 3) + 2 * lt,
         term(kGammaG, 1) + term(kGammaG, 10002) + term(kGammaG, 3),
         "Extreme distance: j=2, k=0, seqID=2\n"
         "Group not found for 2, 9 (2, 0)\n"
         "Group not found for 1, 9 (1, 0)\n"},
    };
    for (const Case &c : cases) {
        fx::set_context(static_cast<int>(c.arr.size()), kSpan, static_cast<int>(c.seq_pid.size()));
        const augrec *a = c.arr.data();
        testhost::clear_console();
        EXPECT_NEAR(likelihoodgen_IS(a, c.distance.data(), kGamma, kGammaG, kTpar,
                                     c.seq_pid.data()),
                    c.is, 1e-9)
            << c.name;
        EXPECT_EQ(testhost::console(), c.console) << c.name;
        testhost::clear_console();
        EXPECT_NEAR(likelihoodgen_TD(a, c.distance.data(), kGamma, kGammaG, kTpar,
                                     c.seq_pid.data()),
                    c.td, 1e-9)
            << c.name;
        EXPECT_EQ(testhost::console(), c.console) << c.name;
    }
}

TEST_F(GeneticTest, GroupTermOfModelOne) {
    const std::vector<int> none;
    struct Case {
        const char *name;
        std::vector<augrec> arr;
        double tpar;
        double expected;
    } cases[] = {
        {"no importations", {fx::uncolonised(1, 1, 4), fx::acquisition(2, 1, 4, 2, 3, 3)}, kTpar,
         0.0},
        {"every importation founds its group",
         {fx::importation(1, 1, 4), fx::importation(2, 1, 4), fx::importation(3, 1, 4)}, kTpar,
         3 * std::log(kTpar)},
        {"groups 3, 7, 7",
         {fx::importation(3, 1, 4), fx::importation(7, 1, 4), fx::importation(8, 2, 4, 7)}, kTpar,
         2 * std::log(kTpar) + std::log(1 - kTpar)},
        // 0 * ln(1 - tpar) with tpar = 1 is evaluated as written.
        {"tpar 1 with every importation founding", {fx::importation(1, 1, 4)}, 1.0, NAN},
    };
    for (const Case &c : cases) {
        fx::set_context(static_cast<int>(c.arr.size()), kSpan, 0);
        const double v = likelihoodgen_IS(c.arr.data(), none.data(), kGamma, kGammaG, c.tpar,
                                          none.data());
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(v)) << c.name;
        else
            EXPECT_NEAR(v, c.expected, 1e-12) << c.name;
        EXPECT_EQ(likelihoodgen_TD(c.arr.data(), none.data(), kGamma, kGammaG, c.tpar,
                                   none.data()),
                  0.0)
            << c.name;
    }
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(GeneticTest, NoPatientsScoreNothing) {
    fx::set_context(0, kSpan, 2);
    const std::vector<int> seq_pid = {1, 1}, distance = {0, 0, 3, 0};
    EXPECT_EQ(likelihoodgen_TD(nullptr, distance.data(), kGamma, kGammaG, kTpar, seq_pid.data()),
              0.0);
    EXPECT_EQ(likelihoodgen_IS(nullptr, distance.data(), kGamma, kGammaG, kTpar, seq_pid.data()),
              0.0);
    EXPECT_EQ(testhost::console(), "");
}

}  // namespace
