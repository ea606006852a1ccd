// The indexed results queries against their literal forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"
#include "ward/results_index.h"

namespace {

using velquor::first_positive_literal;
using velquor::ResultsIndex;

constexpr int kSpan = 10;

class ResultsIndexTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

TEST_F(ResultsIndexTest, FirstPositiveOfAStay) {
    // Rows: pid 1 positive on 4 and 7 with a 2 on day 3; pid 2 with a 5 on
    // day 9, after its positive; pid 3 appears twice, the later row wins;
    // pid 6 has no row.
    std::vector<augrec> arr = {fx::uncolonised(1, 2, 8), fx::uncolonised(2, 1, 10),
                               fx::uncolonised(3, 1, 6), fx::uncolonised(4, 6, 5),
                               fx::uncolonised(5, 3, 9), fx::uncolonised(6, 1, 4)};
    fx::set_context(6, kSpan);
    std::vector<int> m = fx::results_for(arr, kSpan, -1);
    fx::set_result(m, kSpan, 0, 3, 2);
    fx::set_result(m, kSpan, 0, 4, 1);
    fx::set_result(m, kSpan, 0, 7, 1);
    fx::set_result(m, kSpan, 1, 5, 1);
    fx::set_result(m, kSpan, 1, 9, 5);
    fx::set_result(m, kSpan, 2, 2, 1);        // shadowed by the later row of pid 3
    m[4 * (kSpan + 1)] = 3;                   // row 4 now belongs to pid 3 ...
    fx::set_result(m, kSpan, 4, 5, 1);        // ... positive on day 5
    m[5 * (kSpan + 1)] = 99;                  // pid 6 loses its row
    fx::set_result(m, kSpan, 3, 6, 1);        // pid 4: dis before adm

    struct Case {
        int pos, expected;
        const char *console;
    } cases[] = {
        {0, 4, "WARNING: result(Pid=1,day=3)=2\n"},
        {1, 5, ""},
        {2, 5, ""},
        {3, 5, ""},
        {4, 9, ""},  // pid 5 lost its row to pid 3: reads 0 throughout
        {5, 4, ""},
    };
    ResultsIndex index(m.data(), arr.data());
    for (const Case &c : cases) {
        testhost::clear_console();
        EXPECT_EQ(first_positive_literal(arr[c.pos], m.data()), c.expected) << c.pos;
        EXPECT_EQ(testhost::console(), c.console) << c.pos;
        testhost::clear_console();
        EXPECT_EQ(index.first_positive(c.pos, arr[c.pos]), c.expected) << c.pos;
        EXPECT_EQ(testhost::console(), c.console) << c.pos;
    }
}

// Random results with out-of-range values, missing and repeated rows,
// repeated pids and days outside the study.
TEST_F(ResultsIndexTest, MatchesTheLiteralQueriesOnRandomWards) {
    std::mt19937 gen(5);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    int warned = 0;
    for (int run = 0; run < 150; ++run) {
        const int n = in(1, 15), span = in(3, 14);
        std::vector<augrec> arr;
        for (int i = 0; i < n; ++i) {
            const int pid = in(0, 4) == 0 && i > 0 ? arr[in(0, i - 1)].pid : 10 + i;
            int adm = in(1, span), dis = in(adm, span);
            if (in(0, 9) == 0) {
                adm = in(-1, span + 2);
                dis = in(adm - 2, span + 3);
            }
            arr.push_back(fx::uncolonised(pid, adm, dis));
        }
        fx::set_context(n, span);
        std::vector<int> m = fx::results_for(arr, span);
        for (int r = 0; r < n; ++r) {
            for (int d = 1; d <= span; ++d)
                fx::set_result(m, span, r, d, in(0, 30) == 0 ? 3 : in(-1, 1));
            if (in(0, 8) == 0) m[static_cast<size_t>(r) * (span + 1)] = in(0, 1) ? 999 : 1;
        }
        ResultsIndex index(m.data(), arr.data());

        for (int step = 0; step < 6; ++step) {
            std::vector<augrec> state = arr;
            for (augrec &r : state)
                if (in(0, 2) > 0) r.coltime = in(0, 5) == 0 ? in(-1, span + 2) : in(r.adm, std::max(r.adm, span));
            testhost::clear_console();
            const int want = Num_FN(state.data(), m.data());
            const std::string want_console = testhost::console();
            warned += !want_console.empty();
            testhost::clear_console();
            EXPECT_EQ(index.num_fn(state.data()), want) << run;
            EXPECT_EQ(testhost::console(), want_console) << run;
        }
        for (int pos = 0; pos < n; ++pos) {
            augrec moved = arr[pos];
            moved.dis += 1;  // not the record the index holds: still right
            for (const augrec &rec : {arr[pos], moved}) {
                testhost::clear_console();
                const int want = first_positive_literal(rec, m.data());
                const std::string want_console = testhost::console();
                testhost::clear_console();
                EXPECT_EQ(index.first_positive(pos, rec), want) << run << " " << pos;
                EXPECT_EQ(testhost::console(), want_console) << run << " " << pos;
            }
        }
    }
    EXPECT_GT(warned, 50);
}

}  // namespace
