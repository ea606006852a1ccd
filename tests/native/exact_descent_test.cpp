// The exact kernel's descendant test has no visit budget: on a ward of
// thousands of records a chain a few generations deep exhausts the budget of
// directdescendant, which the reference kernel keeps, with its messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "likelihood/record_index.h"
#include "proposal/exact/exact_terms.h"
#include "proposal/kernel.h"
#include "sampler/augmentation_step.h"
#include "sampler_fixture.h"
#include "test_host.h"
#include "ward/descent_exact.h"
#include "ward/descent_indexed.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

// pid 1 imported on day 1 sits first; 4989 patients who are never colonised
// follow; the last ten records are a chain of acquisitions, pid 4991 caught
// it from pid 1 on day 2 and each next pid from the one before, a day later.
constexpr int kWard = 5000;
constexpr int kChain = 10;
constexpr int kTop = kWard - kChain + 1;  // pid of the chain's first acquisition

std::vector<augrec> deep_chain_ward() {
    std::vector<augrec> arr{importation(1, 1, 60)};
    for (int pid = 2; pid < kTop; ++pid) arr.push_back(uncolonised(pid, 1, 60));
    for (int k = 0; k < kChain; ++k)
        arr.push_back(acquisition(kTop + k, 1, 60, 2 + k, k == 0 ? 1 : kTop + k - 1, 1));
    return arr;
}

int count_lines(const std::string &start) {
    int n = 0;
    for (const std::string &line : testhost::console_lines())
        if (line.rfind(start, 0) == 0) ++n;
    return n;
}

TEST(ExactDescent, AgreesWithTheBudgetedWalkWhereverThatWalkAnswers) {
    // Every (pid, ancestor) pair of a small ward with importations, chains,
    // an uncolonised patient, a source that names nobody and a cycle.
    std::vector<augrec> arr = {importation(1, 1, 9),           acquisition(2, 1, 9, 2, 1, 1),
                               acquisition(3, 1, 9, 3, 2, 1),  importation(4, 2, 9),
                               acquisition(5, 2, 9, 4, 4, 4),  uncolonised(6, 1, 9),
                               acquisition(7, 1, 9, 5, 42, 1), acquisition(8, 1, 9, 5, 9, 1),
                               acquisition(9, 1, 9, 6, 8, 1)};
    fx::set_context(static_cast<int>(arr.size()), 9);
    velquor::PidIndex index(arr.data(), static_cast<int>(arr.size()));
    for (int pid = 0; pid <= 10; ++pid)
        for (int ancestor = 1; ancestor <= 9; ++ancestor) {
            SCOPED_TRACE(testing::Message() << pid << " from " << ancestor);
            testhost::reset();
            bool exact = velquor::descends_from(arr.data(), pid, ancestor, index);
            EXPECT_EQ(exact ? 1 : 0, directdescendant(arr.data(), pid, ancestor));
        }
    testhost::reset();
    EXPECT_FALSE(velquor::descends_from(arr.data(), 9, 1, index));  // 8 and 9 loop
    EXPECT_EQ(testhost::console(), "");
}

// The exact kernel's relabelling walks the index's children lists instead
// of asking every member of the group: the same records, in array order.
TEST(ExactDescent, IndexedDescendantsAreTheRecordsWhoseChainReachesTheHost) {
    // Two importations with branching chains, an uncolonised patient, a
    // source that names nobody and a loop (8 and 9).
    std::vector<augrec> arr = {importation(1, 1, 9),           acquisition(2, 1, 9, 2, 1, 1),
                               acquisition(3, 1, 9, 3, 2, 1),  importation(4, 2, 9),
                               acquisition(5, 2, 9, 4, 4, 4),  acquisition(6, 1, 9, 4, 2, 1),
                               acquisition(7, 1, 9, 5, 42, 1), acquisition(8, 1, 9, 5, 9, 1),
                               acquisition(9, 1, 9, 6, 8, 1),  acquisition(10, 1, 9, 7, 6, 1),
                               uncolonised(11, 1, 9)};
    const int n = static_cast<int>(arr.size());
    fx::set_context(n, 9);
    velquor::PidIndex pids(arr.data(), n);
    velquor::RecordIndex index(pids, arr.data(), n);
    std::vector<int> got;
    for (int at = 0; at < n; ++at) {
        SCOPED_TRACE(testing::Message() << "descendants of pid " << arr[at].pid);
        std::vector<int> want;
        for (int j = 0; j < n; ++j)
            if (j != at && velquor::descends_from(arr.data(), arr[j].pid, arr[at].pid, pids))
                want.push_back(j);
        index.descendants(at, got);
        EXPECT_EQ(got, want);
    }
    index.descendants(0, got);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 5, 9}));
}

// imp2acq, imp2imp and removeimp leave a founder that others joined in
// place; the count of the group's importations answers as the pass does.
TEST(ExactDescent, LeaderTestAgreesWithAndWithoutTheIndex) {
    // 1 founds a group that 3 joined; 2 founds one alone; 5 is an
    // acquisition in 2's group, which makes 2 no leader of others.
    const std::vector<augrec> recs = {importation(1, 1, 9), importation(2, 1, 9),
                                      importation(3, 2, 9, 1), uncolonised(4, 1, 9),
                                      acquisition(5, 1, 9, 3, 2, 2)};
    const bool leads[] = {true, false, false, false, false};
    for (bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "literal" : "indexed");
        testhost::reset();
        fx::StateBuilder b;
        b.records = recs;
        b.genmodel = 1;
        b.literal = literal;
        auto s = b.build();
        for (int h = 0; h < static_cast<int>(recs.size()); ++h) {
            if (recs[h].imported != 1) continue;
            EXPECT_EQ(velquor::leads_others(*s, h), leads[h]) << "pid " << recs[h].pid;
        }
    }
}

TEST(ExactDescent, FindsDescendantsBeyondTheBudget) {
    std::vector<augrec> arr = deep_chain_ward();
    fx::set_context(kWard, 60);
    velquor::PidIndex index(arr.data(), kWard);
    testhost::reset();
    const int deepest = kTop + kChain - 1;
    EXPECT_TRUE(velquor::descends_from(arr.data(), deepest, kTop, index));
    EXPECT_TRUE(velquor::descends_from(arr.data(), deepest, 1, index));
    EXPECT_FALSE(velquor::descends_from(arr.data(), deepest, 2, index));
    EXPECT_EQ(testhost::console(), "");
    // Four generations cost about 4 x 4990 visits: the budgeted walks give up.
    EXPECT_EQ(directdescendant(arr.data(), deepest, kTop), 0);
    EXPECT_EQ(directdescendant_indexed(arr.data(), deepest, kTop, index), 0);
    EXPECT_EQ(count_lines("DD function overload"), 2);
}

// acq2imp of the chain's first acquisition under TD: it founds its own group
// and every acquisition below it must follow.
TEST(ExactDescent, RelabellingReachesTheWholeChainOnlyInTheExactKernel) {
    struct Case {
        const velquor::Kernel &kernel;
        int followed;  // chain members after the host that take its group
        int overloads;
    };
    // The reference walk affords two generations: the third member from the
    // top on already exhausts the 10001 visits.
    const Case cases[] = {{velquor::exact_kernel(), kChain - 1, 0},
                          {velquor::reference_kernel(), 2, kChain - 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel.name());
        testhost::reset();
        fx::StateBuilder b;
        b.records = deep_chain_ward();
        b.span = 60;
        b.genmodel = 2;
        b.augmode = 1;
        auto s = b.build();
        s->settings.kernel = &c.kernel;
        // Host: the second colonised record; u1 below 0.3; accept.
        testhost::queue_runif({2.5, 0.1, 0.0});
        velquor::augmentation_step(*s);
        EXPECT_FALSE(testhost::underflowed());
        ASSERT_EQ(s->cur[kTop - 1].group, kTop);
        int followed = 0;
        for (int k = 1; k < kChain; ++k) followed += s->cur[kTop - 1 + k].group == kTop;
        EXPECT_EQ(followed, c.followed);
        EXPECT_EQ(count_lines("DD function overload"), c.overloads);
        if (c.overloads == 0) EXPECT_EQ(testhost::console(), "");
    }
}

}  // namespace
