// Shared groups, offspring limit and the descent walk with its visit budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"

namespace {

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }

    void use(const std::vector<augrec> &arr) {
        fx::set_context(static_cast<int>(arr.size()), 20);
    }
};

TEST_F(NetworkTest, SamegroupComparesLookedUpGroups) {
    // pid 5 appears three times: the lookup stops once both groups are
    // known, so the last pid-5 record is never read.
    augrec first5 = fx::importation(5, 1, 9);
    first5.group = 0;
    augrec late5 = fx::importation(5, 1, 9, 9);
    const std::vector<augrec> arr = {
        fx::importation(1, 1, 9),         fx::acquisition(2, 1, 9, 3, 1, 1),
        fx::importation(3, 1, 9),         fx::uncolonised(4, 1, 9),
        first5,                           fx::importation(5, 1, 9, 3),
        fx::acquisition(6, 1, 9, 4, 3, 3), late5};
    use(arr);
    struct Case {
        int pid1, pid2, expected;
        const char *console;
    } cases[] = {
        {1, 2, 1, ""},
        {2, 3, 0, ""},
        {3, 3, 1, ""},
        {5, 6, 1, ""},
        {4, 1, 0, "Group not found for 4, 1 (0, 1)\n"},
        {1, 77, 0, "Group not found for 1, 77 (1, 0)\n"},
        {77, 88, 1, "Group not found for 77, 88 (0, 0)\n"},
    };
    for (const Case &c : cases) {
        testhost::clear_console();
        EXPECT_EQ(samegroup(c.pid1, c.pid2, arr.data()), c.expected) << c.pid1 << "," << c.pid2;
        EXPECT_EQ(testhost::console(), c.console) << c.pid1 << "," << c.pid2;
    }

    fx::set_context(0, 20);
    testhost::clear_console();
    EXPECT_EQ(samegroup(1, 2, arr.data()), 1);
    EXPECT_EQ(testhost::console(), "Group not found for 1, 2 (0, 0)\n");
}

TEST_F(NetworkTest, OffspringLimitIsTheDayBeforeTheEarliestOffspring) {
    augrec cleared = fx::acquisition(6, 1, 20, 0, 1, 1);  // source left, coltime 0
    struct Case {
        const char *what;
        std::vector<augrec> arr;
        int expected;
    } cases[] = {
        {"offspring 10 then 9",
         {fx::importation(1, 1, 20), fx::acquisition(2, 1, 20, 10, 1, 1),
          fx::acquisition(3, 1, 20, 9, 1, 1)},
         8},
        {"offspring 9 then 10",
         {fx::acquisition(3, 1, 20, 9, 1, 1), fx::acquisition(2, 1, 20, 10, 1, 1),
          fx::importation(1, 1, 20)},
         8},
        {"no offspring; own source ignored", {fx::importation(1, 1, 20)}, 99999},
        {"uncolonised offspring ignored",
         {fx::importation(1, 1, 20), cleared, fx::acquisition(3, 1, 20, 15, 1, 1)},
         14},
        {"grandchildren do not count",
         {fx::importation(1, 1, 20), fx::acquisition(2, 1, 20, 12, 1, 1),
          fx::acquisition(3, 1, 20, 4, 2, 1)},
         11},
    };
    for (const Case &c : cases) {
        use(c.arr);
        EXPECT_EQ(offspringlimit(c.arr.data(), 1), c.expected) << c.what;
    }
    EXPECT_EQ(testhost::console(), "");
}

// a imported; b from a; c from b; d imported; e from an uncolonised f.
std::vector<augrec> chain_ward() {
    return {fx::acquisition(3, 1, 20, 8, 2, 1), fx::importation(4, 1, 20),
            fx::acquisition(2, 1, 20, 5, 1, 1), fx::importation(1, 1, 20),
            fx::uncolonised(6, 1, 20),          fx::acquisition(5, 1, 20, 6, 6, 6)};
}

TEST_F(NetworkTest, DirectDescendantFollowsTheChainOfSources) {
    const std::vector<augrec> arr = chain_ward();
    use(arr);
    struct Case {
        int pid, ancestor, expected;
        const char *console;
    } cases[] = {
        {3, 1, 1, ""},  // grandparent
        {3, 2, 1, ""},  // parent
        {2, 1, 1, ""},
        {3, 4, 0, ""},  // reaches the importation at the top
        {1, 4, 0, ""},  // an importation descends from nobody else
        {1, 1, 1, ""},  // ... but from itself
        {4, 4, 1, ""},
        {2, 3, 0, ""},  // not upwards
        {5, 1, 0, "Didn't find psource 0 (5, 1))\n"},  // source never colonised
        {9, 1, 0, "Didn't find psource 9 (9, 1))\n"},
    };
    for (const Case &c : cases) {
        testhost::clear_console();
        EXPECT_EQ(directdescendant(arr.data(), c.pid, c.ancestor), c.expected)
            << c.pid << "<-" << c.ancestor;
        EXPECT_EQ(testhost::console(), c.console) << c.pid << "<-" << c.ancestor;
    }
}

TEST_F(NetworkTest, DirectDescendantStopsACycleByItsBudget) {
    const std::vector<augrec> arr = {fx::acquisition(1, 1, 20, 5, 2, 2),
                                     fx::acquisition(2, 1, 20, 4, 1, 1)};
    use(arr);
    EXPECT_EQ(directdescendant(arr.data(), 1, 7), 0);
    EXPECT_EQ(testhost::console(), "DD function overload, PID 1 7\n");
}

// n uncolonised patients with pids 1..n: a missing pid costs n visits.
std::vector<augrec> big_ward(int n) {
    std::vector<augrec> arr;
    for (int p = 1; p <= n; ++p) arr.push_back(fx::uncolonised(p, 1, 20));
    return arr;
}

TEST_F(NetworkTest, MissingPidOverloadsFromTenThousandAndOneRecords) {
    struct Case {
        int n;
        const char *console;
    } cases[] = {
        {10000, "Didn't find psource 0 (0, 3))\n"},
        {10001, "DD function overload, PID 0 3\n"},
        {12000, "DD function overload, PID 0 3\n"},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = big_ward(c.n);
        use(arr);
        testhost::clear_console();
        EXPECT_EQ(directdescendant(arr.data(), 0, 3), 0) << c.n;
        EXPECT_EQ(testhost::console(), c.console) << c.n;
    }
}

TEST_F(NetworkTest, EachGenerationCostsItsPositionInVisits) {
    // pid k at position n - k; chain 1 <- 2 <- 3 <- 4 <- 5 (imported).  The
    // generations cost 3000, 2999, 2998 visits; reaching pid 4 would take
    // 2996 more, with 1004 left.
    const int n = 3000;
    std::vector<augrec> arr(n);
    for (int k = 1; k <= n; ++k) arr[n - k] = fx::uncolonised(k, 1, 20);
    for (int k = 1; k <= 4; ++k) arr[n - k] = fx::acquisition(k, 1, 20, 10 - k, k + 1, 5);
    arr[n - 5] = fx::importation(5, 1, 20);
    use(arr);

    EXPECT_EQ(directdescendant(arr.data(), 1, 4), 1);  // third generation
    EXPECT_EQ(testhost::console(), "");
    EXPECT_EQ(directdescendant(arr.data(), 1, 5), 0);
    EXPECT_EQ(testhost::console(), "DD function overload, PID 1 5\n");
}

}  // namespace
