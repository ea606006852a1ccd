// Screening-result lookup, counts on colonised days and the array copy.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"

namespace {

// Checks result(), Num_TP, Num_FN, copyaugdata and translinks on small hand-made and random wards.
// A ward is a vector of augrec records plus a flat results matrix, whose rows hold a pid followed
// by one value per day, so with this span a row takes 11 ints. The patient count reaches the code
// under test through fx::set_context and not through its arguments, so the context must be set
// before the call. Warnings go to a captured console, which the tests compare as text and clear
// between calls that both warn.
constexpr int kSpan = 10;

class WardTest : public ::testing::Test {
protected:
    // Some tests expect an empty console without clearing it first, so they rely on this running
    // before them.
    void SetUp() override { testhost::reset(); }
};

TEST_F(WardTest, ResultLooksUpTheLastRowOfThePid) {
    // Rows deliberately out of record order, pid 4 twice, pid 9 absent.
    std::vector<augrec> arr = {fx::uncolonised(4, 1, 10), fx::uncolonised(2, 1, 10),
                               fx::uncolonised(4, 1, 10)};
    fx::set_context(3, kSpan);
    std::vector<int> m = fx::results_for(arr, kSpan, -1);
    fx::set_result(m, kSpan, 0, 5, 1);
    fx::set_result(m, kSpan, 2, 5, 0);
    // Day 6 is positive only in the earlier row of pid 4. The lookup must give the later row's -1
    // and not fall back to this one.
    fx::set_result(m, kSpan, 0, 6, 1);
    fx::set_result(m, kSpan, 1, 3, 1);
    fx::set_result(m, kSpan, 1, 7, 2);
    fx::set_result(m, kSpan, 1, 8, -5);

    struct Case {
        int pid, day, expected;
        const char *console;
    } cases[] = {
        {4, 5, 0, ""},   // later of the two rows
        {4, 6, -1, ""},
        {2, 3, 1, ""},
        {9, 3, 0, ""},   // no row reads as negative
        {2, 7, 2, "WARNING: result(Pid=2,day=7)=2\n"},
        {2, 8, -5, "WARNING: result(Pid=2,day=8)=-5\n"},
    };
    for (const Case &c : cases) {
        // Without this, a warning from one case would still be there when the next case expects
        // silence.
        testhost::clear_console();
        EXPECT_EQ(result(c.pid, c.day, m.data()), c.expected) << c.pid << "," << c.day;
        EXPECT_EQ(testhost::console(), c.console) << c.pid << "," << c.day;
    }
}

TEST_F(WardTest, ResultWithNoPatientsIsZeroAndSilent) {
    // One row for pid 1 with the value 2 on both days. Reading it would return 2 and warn, so 0
    // and silence show that the patient count of 0 stops the search.
    std::vector<int> m = {1, 2, 2};
    fx::set_context(0, 2);
    EXPECT_EQ(result(1, 1, m.data()), 0);
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(WardTest, ResultOfADayOutsideTheRowIsNoResult) {
    std::vector<augrec> arr = {fx::uncolonised(1, 1, 3)};
    fx::set_context(1, 3);
    std::vector<int> m = fx::results_for(arr, 3, 1);
    EXPECT_EQ(result(1, 4, m.data()), -1);
    EXPECT_EQ(result(1, -1, m.data()), -1);
    // The missing row decides before the day does: pid 7 gives 0 although day 4 is also out of
    // range.
    EXPECT_EQ(result(7, 4, m.data()), 0);
    EXPECT_EQ(testhost::console(), "");
}

// pid 1 colonised days 3..6 with results 1, 0, -1, 2; pid 2 colonised but
// with coltime 0 on paper; pid 3 colonised on its discharge day; pid 4
// colonised after discharge; pid 5 has no results row.
struct CountFixture {
    std::vector<augrec> arr;
    std::vector<int> m;
    CountFixture() {
        augrec p2 = fx::acquisition(2, 1, 10, 0, 1, 1);
        arr = {fx::acquisition(1, 1, 6, 3, 3, 3), p2, fx::importation(3, 8, 8),
               fx::acquisition(4, 1, 4, 6, 3, 3), fx::acquisition(5, 1, 9, 7, 3, 3)};
        fx::set_context(5, kSpan);
        // Filling with 1 makes mistakes visible: days wrongly counted for pid 2 or pid 4, or read
        // from the row pid 5 has lost, would raise the true positives above 1.
        m = fx::results_for(arr, kSpan, 1);
        fx::set_result(m, kSpan, 0, 3, 1);
        fx::set_result(m, kSpan, 0, 4, 0);
        fx::set_result(m, kSpan, 0, 5, -1);
        fx::set_result(m, kSpan, 0, 6, 2);
        fx::set_result(m, kSpan, 2, 8, 0);
        // Column 0 of row 4 holds the pid. With 99 there the lookup for pid 5 finds nothing and
        // reads 0, which makes days 7, 8 and 9 three false negatives.
        m[4 * (kSpan + 1)] = 99;  // pid 5 loses its row
    }
};

TEST_F(WardTest, CountsOnColonisedDays) {
    CountFixture f;
    // TP: pid 1 day 3. FN: pid 1 day 4, pid 3 day 8, pid 5 days 7..9.
    EXPECT_EQ(Num_TP(f.arr.data(), f.m.data()), 1);
    EXPECT_EQ(testhost::console(), "WARNING: result(Pid=1,day=6)=2\n");
    testhost::clear_console();
    EXPECT_EQ(Num_FN(f.arr.data(), f.m.data()), 5);
    // The value 2 on day 6 enters neither count, yet both functions read it and so both warn. The
    // -1 on day 5 is left out silently.
    EXPECT_EQ(testhost::console(), "WARNING: result(Pid=1,day=6)=2\n");
}

TEST_F(WardTest, CountsWithNoPatientsAreZero) {
    CountFixture f;
    // Must follow the fixture, whose constructor sets the context to 5 patients.
    fx::set_context(0, kSpan);
    EXPECT_EQ(Num_TP(f.arr.data(), f.m.data()), 0);
    EXPECT_EQ(Num_FN(f.arr.data(), f.m.data()), 0);
    EXPECT_EQ(testhost::console(), "");
}

// Every colonised day is a positive, a negative, a missing result or a
// warned-about value, whatever the data.
TEST_F(WardTest, ColonisedDaysSplitIntoTheFourKinds) {
    std::mt19937 gen(11);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(gen() % 8);
        std::vector<augrec> arr;
        for (int p = 1; p <= n; ++p) {
            int adm = 1 + static_cast<int>(gen() % kSpan);
            int dis = adm + static_cast<int>(gen() % (kSpan - adm + 1));
            // The day is drawn without regard to the stay. After discharge it gives no days;
            // before admission it counts from coltime all the same, so admission 5, discharge 8
            // and coltime 3 give the six days 3 to 8.
            int col = gen() % 3 == 0 ? 0 : 1 + static_cast<int>(gen() % kSpan);
            arr.push_back(fx::acquisition(p, adm, dis, col, 1, 1));
        }
        fx::set_context(n, kSpan);
        std::vector<int> m = fx::results_for(arr, kSpan);
        for (int r = 0; r < n; ++r)
            for (int d = 1; d <= kSpan; ++d)
                fx::set_result(m, kSpan, r, d, static_cast<int>(gen() % 5) - 2);
        int days = 0, missing = 0, odd = 0;
        for (const augrec &r : arr) {
            if (r.coltime == 0) continue;
            for (int d = r.coltime; d <= r.dis; ++d, ++days) {
                // Direct indexing works because pid p sits in row p - 1 here and discharge never
                // passes kSpan.
                int v = m[(r.pid - 1) * (kSpan + 1) + d];
                missing += v == -1;
                odd += v < -1 || v > 1;
            }
        }
        testhost::clear_console();
        const int tp = Num_TP(arr.data(), m.data());
        // Checked before Num_FN runs, since that call warns about the same values again and would
        // double the lines.
        EXPECT_EQ(static_cast<int>(testhost::console_lines().size()), odd);
        EXPECT_EQ(tp + Num_FN(arr.data(), m.data()) + missing + odd, days);
    }
}

// The counts day by day through result(): rows shared by a pid (the last
// wins), rows lost to another pid, day 0 (the pid itself) and days past the
// study, with every warning in the same order.
TEST_F(WardTest, CountsAgreeWithResultDayByDay) {
    std::mt19937 gen(23);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int trial = 0; trial < 200; ++trial) {
        const int n = in(1, 9);
        std::vector<augrec> arr;
        for (int p = 0; p < n; ++p) {
            // After the first record, about one in four reuses an earlier pid, so several records
            // and rows can share it.
            const int pid = p > 0 && in(0, 3) == 0 ? arr[static_cast<size_t>(in(0, p - 1))].pid : p + 1;
            // Discharge can be up to two days past the study, where result() gives -1 and neither
            // count may grow.
            const int adm = in(0, kSpan), dis = in(adm, kSpan + 2);
            arr.push_back(fx::acquisition(pid, adm, dis, in(0, 2) == 0 ? 0 : in(0, dis), 1, 1));
        }
        fx::set_context(n, kSpan);
        std::vector<int> m = fx::results_for(arr, kSpan);
        for (int r = 0; r < n; ++r) {
            for (int d = 1; d <= kSpan; ++d) fx::set_result(m, kSpan, r, d, in(0, 12) == 0 ? 4 : in(-1, 1));
            // Gives the row another pid: up to n it may duplicate a patient's row, while n + 1 and
            // n + 2 belong to nobody. The old pid may then have no row and read as negative.
            if (in(0, 6) == 0) m[static_cast<size_t>(r) * (kSpan + 1)] = in(1, n + 2);
        }
        for (int wanted : {1, 0}) {
            testhost::clear_console();
            int count = 0;
            // The expected count walks records in array order and days upwards. The console texts
            // are compared whole, so Num_TP and Num_FN must look days up in this same order.
            for (const augrec &r : arr)
                if (r.coltime != 0)
                    for (int d = r.coltime; d <= r.dis; ++d) count += result(r.pid, d, m.data()) == wanted;
            const std::string console = testhost::console();
            testhost::clear_console();
            EXPECT_EQ(wanted ? Num_TP(arr.data(), m.data()) : Num_FN(arr.data(), m.data()), count);
            EXPECT_EQ(testhost::console(), console);
        }
    }
}

TEST_F(WardTest, CopyTakesExactlyTheStudyPatients) {
    std::vector<augrec> src = {fx::importation(1, 1, 5), fx::acquisition(2, 2, 6, 3, 1, 1),
                               fx::importation(3, 1, 2)};
    // Pid 0 occurs in no source record, so a slot still holding it was not written.
    std::vector<augrec> dst(3, fx::uncolonised(0, 0, 0));
    fx::set_context(2, kSpan);
    copyaugdata(dst.data(), src.data());
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(dst[j].source, src[j].source);
        EXPECT_EQ(dst[j].coltime, src[j].coltime);
        EXPECT_EQ(dst[j].pid, src[j].pid);
        EXPECT_EQ(dst[j].group, src[j].group);
    }
    EXPECT_EQ(dst[2].pid, 0);

    fx::set_context(0, kSpan);
    // Starts at the third slot, still untouched, so with a count of 0 even a single copied record
    // would change its pid to 3.
    copyaugdata(dst.data() + 2, src.data() + 2);
    EXPECT_EQ(dst[2].pid, 0);
}

TEST_F(WardTest, TranslinksFlagsDifference) {
    // The answer is a flag and not the difference: 3 against 4 gives 1, not -1.
    EXPECT_EQ(translinks(3, 3), 0);
    EXPECT_EQ(translinks(3, 4), 1);
    EXPECT_EQ(translinks(0, -1), 1);
}

}  // namespace
