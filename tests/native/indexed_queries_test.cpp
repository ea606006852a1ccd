// The pid index, the indexed descent walk and the incremental group count
// against the literal queries, on random arrays built to hit duplicated and
// missing pids, cycles of sources, negative groups and arrays past the
// visit budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"
#include "likelihood/import_groups.h"
#include "likelihood/record_index.h"
#include "ward/descent_indexed.h"
#include "ward/pid_index.h"

namespace {

using velquor::ImportGroups;
using velquor::PidIndex;

struct Shape {
    int min_n, max_n;
    int pid_spread;    // pids drawn from base .. base + spread * n
    int pid_base;
    bool unique_pids;
};

class RandomWard {
public:
    explicit RandomWard(unsigned seed) : gen_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool coin(double p) { return std::bernoulli_distribution(p)(gen_); }

    std::vector<augrec> pids(const Shape &s) {
        const int n = pick(s.min_n, s.max_n);
        std::vector<augrec> arr(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j)
            arr[j].pid = s.unique_pids ? s.pid_base + j * s.pid_spread
                                       : s.pid_base + pick(0, s.pid_spread * n);
        std::shuffle(arr.begin(), arr.end(), gen_);
        return arr;
    }

    // A value that is usually some record's pid, sometimes its own, 0, or a
    // number nobody carries.
    int some_pid(const std::vector<augrec> &arr, int own) {
        const int r = pick(0, 19);
        if (r == 0) return 0;
        if (r == 1) return -pick(1, 50);
        if (r == 2) return 1000000 + pick(0, 50);
        if (r < 6) return own;
        return arr[static_cast<size_t>(pick(0, static_cast<int>(arr.size()) - 1))].pid;
    }

    // Redraws everything but the pids.
    void fill(std::vector<augrec> &arr) {
        for (augrec &r : arr) {
            r.source = some_pid(arr, r.pid);
            r.group = some_pid(arr, r.pid);
            r.imported = coin(0.5) ? 1 : 0;
            r.coltime = coin(0.8) ? pick(1, 30) : 0;
        }
    }

private:
    std::mt19937 gen_;
};

const Shape kShapes[] = {
    {0, 6, 1, 1, true},          // tiny, pids 1..n
    {1, 40, 1, 1, false},        // duplicated pids
    {1, 40, 1000, 5, true},      // sparse pids
    {1, 40, 3, -20, false},      // negative and zero pids
    {200, 2500, 1, 1, true},     // a few generations exhaust the budget
    {9995, 10010, 1, 1, true},   // around the budget itself
    {10001, 13000, 2, 1, false}, // past it, with duplicates
};

int first_by_scan(const std::vector<augrec> &arr, int pid) {
    for (size_t j = 0; j < arr.size(); ++j)
        if (arr[j].pid == pid) return static_cast<int>(j);
    return -1;
}

bool distinct_by_scan(const std::vector<augrec> &arr) {
    for (size_t j = 0; j < arr.size(); ++j)
        for (size_t k = 0; k < j; ++k)
            if (arr[j].pid == arr[k].pid) return false;
    return true;
}

class IndexedQueriesTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

TEST_F(IndexedQueriesTest, PidIndexFindsFirstOccurrences) {
    RandomWard rw(1);
    for (const Shape &s : kShapes) {
        for (int trial = 0; trial < (s.max_n > 1000 ? 3 : 60); ++trial) {
            std::vector<augrec> arr = rw.pids(s);
            const PidIndex index(arr.data(), static_cast<int>(arr.size()));
            ASSERT_EQ(index.size(), static_cast<int>(arr.size()));
            if (arr.size() < 3000) {
                EXPECT_EQ(index.distinct(), distinct_by_scan(arr));
            }
            for (int probe = 0; probe < 50; ++probe) {
                const int pid = arr.empty() ? probe : rw.some_pid(arr, probe);
                ASSERT_EQ(index.first_position(pid), first_by_scan(arr, pid)) << pid;
            }
        }
    }
}

TEST_F(IndexedQueriesTest, PidIndexOfNothing) {
    const PidIndex index(nullptr, 0);
    EXPECT_EQ(index.size(), 0);
    EXPECT_TRUE(index.distinct());
    EXPECT_EQ(index.first_position(1), -1);
}

TEST_F(IndexedQueriesTest, IndexedDescentMatchesTheScanEverywhere) {
    RandomWard rw(2);
    int overloads = 0, not_found = 0, found = 0;
    for (const Shape &s : kShapes) {
        for (int trial = 0; trial < (s.max_n > 1000 ? 4 : 40); ++trial) {
            std::vector<augrec> arr = rw.pids(s);
            const int n = static_cast<int>(arr.size());
            fx::set_context(n, 30);
            const PidIndex index(arr.data(), n);
            // One index serves every state the run goes through.
            for (int state = 0; state < 3; ++state) {
                rw.fill(arr);
                for (int q = 0; q < 25; ++q) {
                    const int pid = n == 0 ? q : rw.some_pid(arr, q);
                    const int ancestor = n == 0 ? q : rw.some_pid(arr, pid);
                    testhost::clear_console();
                    const int literal = directdescendant(arr.data(), pid, ancestor);
                    const std::string literal_console = testhost::console();
                    testhost::clear_console();
                    const int fast = velquor::directdescendant_indexed(arr.data(), pid,
                                                                       ancestor, index);
                    ASSERT_EQ(fast, literal) << "n=" << n << " " << pid << "<-" << ancestor;
                    ASSERT_EQ(testhost::console(), literal_console)
                        << "n=" << n << " " << pid << "<-" << ancestor;
                    found += literal;
                    overloads += literal_console.rfind("DD", 0) == 0;
                    not_found += literal_console.rfind("Didn't", 0) == 0;
                }
            }
        }
    }
    // The random wards must have reached every ending.
    EXPECT_GT(found, 100);
    EXPECT_GT(overloads, 50);
    EXPECT_GT(not_found, 100);
}

TEST_F(IndexedQueriesTest, IndexedDescentOnTheBudgetBoundary) {
    // pids 1..n in order, pid k acquired from k + 1 up to an importation at
    // the end: every generation costs k visits.  Sweep n across the point
    // where the walk from pid 1 to the top runs out of budget.
    for (int n = 130; n <= 150; ++n) {
        std::vector<augrec> arr;
        for (int k = 1; k < n; ++k) arr.push_back(fx::acquisition(k, 1, 30, 5, k + 1, n));
        arr.push_back(fx::importation(n, 1, 30));
        fx::set_context(n, 30);
        const PidIndex index(arr.data(), n);
        for (int ancestor : {n, n + 1, -1}) {
            testhost::clear_console();
            const int literal = directdescendant(arr.data(), 1, ancestor);
            const std::string literal_console = testhost::console();
            testhost::clear_console();
            EXPECT_EQ(velquor::directdescendant_indexed(arr.data(), 1, ancestor, index), literal)
                << n << " " << ancestor;
            EXPECT_EQ(testhost::console(), literal_console) << n << " " << ancestor;
        }
    }
}

TEST_F(IndexedQueriesTest, IndexedDescentWhenTheBudgetEndsAtTheSoughtRecord) {
    // One big ward, the sought patient placed around the 10001st visit:
    // an importation (the walk stops there) or an acquisition from the first
    // record (the walk goes on).
    const int n = 10004;
    for (int pos = 9998; pos <= 10002; ++pos) {
        for (bool imported : {true, false}) {
            std::vector<augrec> arr;
            for (int p = 1; p <= n; ++p) arr.push_back(fx::uncolonised(p, 1, 30));
            const int pid = pos + 1;
            arr[pos] = imported ? fx::importation(pid, 1, 30)
                                : fx::acquisition(pid, 1, 30, 5, 1, 1);
            fx::set_context(n, 30);
            const PidIndex index(arr.data(), n);
            for (int ancestor : {pid, 1, 0, -7}) {
                testhost::clear_console();
                const int literal = directdescendant(arr.data(), pid, ancestor);
                const std::string literal_console = testhost::console();
                testhost::clear_console();
                EXPECT_EQ(velquor::directdescendant_indexed(arr.data(), pid, ancestor, index),
                          literal)
                    << pos << " " << imported << " " << ancestor;
                EXPECT_EQ(testhost::console(), literal_console)
                    << pos << " " << imported << " " << ancestor;
            }
        }
    }
}

TEST_F(IndexedQueriesTest, ImportGroupsCountedAfreshMatchTotGroups) {
    RandomWard rw(3);
    for (const Shape &s : kShapes) {
        for (int trial = 0; trial < (s.max_n > 1000 ? 3 : 40); ++trial) {
            std::vector<augrec> arr = rw.pids(s);
            const int n = static_cast<int>(arr.size());
            fx::set_context(n, 30);
            const PidIndex index(arr.data(), n);
            for (int state = 0; state < 5; ++state) {
                rw.fill(arr);
                ASSERT_EQ(ImportGroups(index, arr.data(), n).groups(), tot_groups(arr.data()))
                    << "n=" << n;
            }
        }
    }
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(IndexedQueriesTest, ImportGroupsCountSpecificGroups) {
    // Groups 7, 7, 3, 0 on importations, a negative group and a group that
    // names no patient; the acquisition's group is not counted.
    std::vector<augrec> arr = {fx::importation(7, 1, 9), fx::importation(8, 1, 9, 7),
                               fx::importation(3, 1, 9), fx::importation(4, 1, 9, 0),
                               fx::acquisition(5, 1, 9, 3, 3, 3)};
    arr[3].group = 0;
    fx::set_context(5, 10);
    const PidIndex index(arr.data(), 5);
    auto count = [&] { return ImportGroups(index, arr.data(), 5).groups(); };
    EXPECT_EQ(count(), 2);
    arr[3].group = -4;
    EXPECT_EQ(count(), 2);
    arr[3].group = 500;
    arr[4].imported = 1;
    arr[4].group = 500;
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(count(), tot_groups(arr.data()));
}

// The k-th flagged position with a key below a bound, against a scan, on
// sizes around powers of two, keys with many ties, and flags set and
// cleared under an open log and then undone.
TEST_F(IndexedQueriesTest, KeyedRankTreeSelectsAsAScanDoes) {
    std::mt19937 gen(17);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int n : {1, 2, 7, 8, 9, 64, 200, 513}) {
        SCOPED_TRACE("n " + std::to_string(n));
        std::vector<int> keys(static_cast<size_t>(n));
        for (int &k : keys) k = pick(-2, n / 3 + 2);
        velquor::KeyedRankTree tree(keys);
        velquor::UndoLog<int> log;
        std::vector<int> flags(static_cast<size_t>(n), 0);
        auto set = [&](int pos, int flag) {
            tree.add(pos, flag - flags[static_cast<size_t>(pos)], log);
            flags[static_cast<size_t>(pos)] = flag;
        };
        auto expect_as_scan = [&] {
            for (int bound = -3; bound <= n / 3 + 4; ++bound)
                for (int k = 0; k <= n + 1; ++k) {
                    int want = -1, seen = 0;
                    for (int p = 0; p < n && want < 0; ++p)
                        if (flags[static_cast<size_t>(p)] && keys[static_cast<size_t>(p)] < bound &&
                            ++seen == k)
                            want = p;
                    ASSERT_EQ(tree.select_below(bound, k), want) << bound << " " << k;
                }
        };
        for (int p = 0; p < n; ++p) set(p, pick(0, 2) == 0);
        expect_as_scan();
        const std::vector<int> kept = flags;
        log.open();
        for (int change = 0; change < 10; ++change) {
            const int p = pick(0, n - 1);
            set(p, 1 - flags[static_cast<size_t>(p)]);
        }
        expect_as_scan();
        log.undo();
        flags = kept;
        expect_as_scan();
    }
}

}  // namespace
