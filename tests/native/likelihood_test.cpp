// Epidemiological likelihood and the total: hand-computed states.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"

namespace {

constexpr int kSpan = 12;

class LikelihoodTest : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        TP = 0;
    }
    void use(const std::vector<augrec> &a, int nseq = 0) {
        arr = a;
        fx::set_context(static_cast<int>(arr.size()), kSpan, nseq);
        results = fx::results_for(arr, kSpan, -1);
    }
    std::vector<augrec> arr;
    std::vector<int> results;
};

TEST_F(LikelihoodTest, ImportTermUsesTheCountAsPassed) {
    use({fx::uncolonised(1, 1, 2), fx::uncolonised(2, 1, 2), fx::uncolonised(3, 1, 2),
         fx::uncolonised(4, 1, 2), fx::uncolonised(5, 1, 2)});
    EXPECT_DOUBLE_EQ(likelihoodimport(0.3, 2), 2 * std::log(0.3) + 3 * std::log(0.7));
    EXPECT_DOUBLE_EQ(likelihoodimport(0.3, 5), 5 * std::log(0.3));
    // Nobody imported with p = 0: 0 * ln 0 is evaluated, not skipped.
    EXPECT_TRUE(std::isnan(likelihoodimport(0.0, 0)));
    EXPECT_EQ(likelihoodimport(1.0, 4), -INFINITY);
    EXPECT_TRUE(std::isnan(likelihoodimport(1.0, 5)));  // 0 * ln 0 again
}

TEST_F(LikelihoodTest, EmptyWardGivesZeroTermsAndANegativeZeroImportTerm) {
    fx::set_context(0, kSpan);
    const double imp = likelihoodimport(0.2, 0);
    EXPECT_EQ(imp, 0.0);
    EXPECT_TRUE(std::signbit(imp));
    std::vector<int> m;
    EXPECT_EQ(likelihoodtests(nullptr, 0.9, m.data()), 0.0);
    EXPECT_EQ(likelihoodtrans(nullptr, 0.5), 0.0);
    const double params[6] = {0.2, 0.9, 0.5, 0.1, 0.01, 0.4};
    for (int genmodel : {1, 2, 3})
        EXPECT_EQ(loglikelihood(params, nullptr, nullptr, nullptr, m.data(), 0, genmodel), 0.0);
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(LikelihoodTest, TestsTermCountsNegativesOnColonisedDays) {
    use({fx::importation(1, 2, 6), fx::acquisition(2, 1, 8, 5, 1, 1), fx::uncolonised(3, 1, 8)});
    fx::set_result(results, kSpan, 0, 3, 0);
    fx::set_result(results, kSpan, 0, 4, 1);
    fx::set_result(results, kSpan, 1, 4, 0);  // before coltime: not counted
    fx::set_result(results, kSpan, 1, 5, 0);
    fx::set_result(results, kSpan, 2, 5, 0);  // not colonised
    TP = 3;
    EXPECT_DOUBLE_EQ(likelihoodtests(arr.data(), 0.8, results.data()),
                     3 * std::log(0.8) + 2 * std::log(0.2));
    TP = 0;  // 0 * ln 0 is NaN
    EXPECT_TRUE(std::isnan(likelihoodtests(arr.data(), 0.0, results.data())));
}

TEST_F(LikelihoodTest, TransmissionTermOfHandComputedStates) {
    const double beta = 0.37;
    const double one_source = std::log(1 - std::exp(-beta));
    struct Case {
        const char *name;
        std::vector<augrec> arr;
        double expected;
    } cases[] = {
        // C(3) = 1 and the acquisition is on its admission day: no sum.
        {"acquisition on its admission day",
         {fx::importation(1, 1, 10), fx::acquisition(2, 3, 8, 3, 1, 1)},
         one_source - std::log(1.0)},
        // Avoided days 2..4 with C = 1 each.
        {"acquisition after three avoided days",
         {fx::importation(1, 1, 10), fx::acquisition(2, 2, 8, 5, 1, 1)},
         one_source - 3 * beta},
        // pid 2: C(4) = 1 after days 1..3 with C = 1.  pid 3: C(6) = 2
        // (pid 1, and pid 2 from the day after its acquisition) after days
        // 3 (C=1), 4 (C=1), 5 (C=2).
        {"acquisition with two possible sources",
         {fx::importation(1, 1, 10), fx::acquisition(2, 1, 9, 4, 1, 1),
          fx::acquisition(3, 3, 9, 6, 2, 1)},
         one_source - 3 * beta + (std::log(1 - std::exp(-2 * beta)) - std::log(2.0)) -
             beta * (1 + 1 + 2)},
        // Importations only: uncolonised pid 3 sees C(1..5) = 0,1,1,2,2,
        // pid 4 sees C(7..12) = 1,1,1,0,0,0.
        {"importations only",
         {fx::importation(1, 2, 6), fx::importation(2, 4, 9), fx::uncolonised(3, 1, 5),
          fx::uncolonised(4, 7, 12)},
         -beta * 6 - beta * 3},
        // source set but imported: nothing, whatever the coltime.
        {"imported record with a foreign source",
         {fx::importation(1, 1, 4), augrec{2, 5, 1, 1, 1, 9, 2, 0}}, 0.0},
        // Discharged on the day of importation of pid 1: counted that day.
        {"discharge day counts",
         {fx::importation(1, 4, 6), fx::uncolonised(2, 1, 4), fx::uncolonised(3, 7, 8)},
         -beta * 1},
    };
    for (const Case &c : cases) {
        use(c.arr);
        EXPECT_NEAR(likelihoodtrans(arr.data(), beta), c.expected, 1e-12) << c.name;
        EXPECT_EQ(testhost::console(), "") << c.name;
    }
}

TEST_F(LikelihoodTest, AcquisitionWithNobodyColonisedIsReportedAndNotANumber) {
    // pid 2 acquires on day 3 before pid 1 is admitted; pid 3 acquires on day
    // 0 (a coltime of 0 with a source), which is also an empty day.
    use({fx::importation(1, 5, 10), fx::acquisition(2, 1, 8, 3, 1, 1),
         fx::acquisition(3, 1, 8, 0, 1, 1)});
    EXPECT_TRUE(std::isnan(likelihoodtrans(arr.data(), 0.2)));
    EXPECT_EQ(testhost::console(),
              "Zero col pop at col time 3 (pid 2)\n"
              "Zero col pop at col time 0 (pid 3)\n");
}

// Console lines come term by term: results warnings, the transmission
// term, then each genetic pair's distance and group messages.
TEST_F(LikelihoodTest, TotalPrintsTheMessagesOfItsTermsInOrder) {
    use({fx::importation(1, 5, 10), fx::acquisition(2, 1, 8, 3, 1, 1), fx::uncolonised(3, 1, 4)},
        2);
    fx::set_result(results, kSpan, 1, 4, 7);
    const std::vector<int> seq_pid = {3, 2};
    const std::vector<int> distance = {0, 0, 10001, 0};
    const double params[6] = {0.3, 0.8, 0.2, 0.1, 0.01, 0.5};
    for (int genmodel : {1, 2}) {
        testhost::clear_console();
        loglikelihood(params, arr.data(), distance.data(), seq_pid.data(), results.data(), 1,
                      genmodel);
        EXPECT_EQ(testhost::console(),
                  "WARNING: result(Pid=2,day=4)=7\n"
                  "Zero col pop at col time 3 (pid 2)\n"
                  "Extreme distance: j=1, k=0, seqID=2\n"
                  "Group not found for 2, 3 (1, 0)\n")
            << genmodel;
    }
}

TEST_F(LikelihoodTest, TotalIsTheSumOfItsTerms) {
    use({fx::importation(1, 1, 9), fx::acquisition(2, 2, 10, 4, 1, 1), fx::importation(3, 3, 7, 1),
         fx::uncolonised(4, 2, 11)},
        3);
    fx::set_result(results, kSpan, 0, 2, 1);
    fx::set_result(results, kSpan, 1, 6, 0);
    fx::set_result(results, kSpan, 2, 5, 0);
    TP = 1;
    const std::vector<int> seq_pid = {1, 2, 3};
    const std::vector<int> distance = {0, 0, 0, 4, 0, 0, 6, 9, 0};
    const double params[6] = {0.3, 0.8, 0.05, 0.2, 0.01, 0.6};
    const double epi = likelihoodimport(0.3, 2) + likelihoodtests(arr.data(), 0.8, results.data()) +
                       likelihoodtrans(arr.data(), 0.05);
    const double gen[4] = {
        0.0, likelihoodgen_IS(arr.data(), distance.data(), 0.2, 0.01, 0.6, seq_pid.data()),
        likelihoodgen_TD(arr.data(), distance.data(), 0.2, 0.01, 0.6, seq_pid.data()), 0.0};
    for (int genmodel : {1, 2, 3}) {
        const double total = loglikelihood(params, arr.data(), distance.data(), seq_pid.data(),
                                           results.data(), 2, genmodel);
        EXPECT_NEAR(total, epi + gen[genmodel], 1e-12) << genmodel;
    }
    EXPECT_NE(gen[1], gen[2]);
    EXPECT_EQ(testhost::console(), "");
}

}  // namespace
