// The exact kernel's weight of group labels: the change a proposal makes,
// worked out from counts kept per admission day and per group, and that of
// the number of importations with no earlier importation, must equal the
// difference of two whole passes, also after proposals were accepted or
// rejected in between.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "proposal/exact/label_weight.h"
#include "sampler/check_mode.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

augrec imported_into(augrec r, int group) {
    r.imported = 1;
    r.coltime = r.adm;
    r.source = r.pid;
    r.group = group;
    return r;
}

augrec cleared(augrec r) {
    r.imported = r.coltime = r.source = r.group = 0;
    return r;
}

TEST(LabelWeight, ChangeOfOneImportationEqualsTwoPasses) {
    // Groups 1 (pids 1, 2, 4) and 3 (pids 3, 5); 6 caught it from 1; 7 is
    // not colonised; 8 founds its own group late; 9, admitted with 1 on the
    // first day, is not colonised, nor is 10, admitted a day before all.
    const std::vector<augrec> start = {
        importation(1, 1, 9),    importation(2, 2, 9, 1), importation(3, 3, 9),
        importation(4, 5, 9, 1), importation(5, 5, 9, 3), acquisition(6, 2, 9, 4, 1, 1),
        uncolonised(7, 4, 9),    importation(8, 6, 9),    uncolonised(9, 1, 9),
        uncolonised(10, 0, 9)};
    // Each proposal rewrites one record of the current state; even ones are
    // accepted.
    struct Case {
        const char *name;
        int i;
        std::function<augrec(const augrec &)> write;
    };
    const std::vector<Case> cases = {
        {"a member founds its own group", 1, [](const augrec &r) { return imported_into(r, r.pid); }},
        {"a late founder joins a group", 7, [](const augrec &r) { return imported_into(r, 3); }},
        {"an added importation founds a group", 6, [](const augrec &r) { return imported_into(r, r.pid); }},
        {"an added importation joins a group", 6, [](const augrec &r) { return imported_into(r, 1); }},
        {"a member is removed", 3, [](const augrec &r) { return cleared(r); }},
        {"an acquisition becomes an importation", 5, [](const augrec &r) { return imported_into(r, 1); }},
        {"a member becomes an acquisition", 4, [](const augrec &r) {
             augrec a = r;
             a.imported = 0;
             a.coltime = 6;
             a.source = 1;
             a.group = 1;
             return a;
         }},
        {"an importation is added on the first day", 8, [](const augrec &r) { return imported_into(r, r.pid); }},
        {"the first day's importation is removed", 8, [](const augrec &r) { return cleared(r); }},
        {"the first day's importation is added again", 8, [](const augrec &r) { return imported_into(r, r.pid); }},
        {"an importation is added before everyone", 9, [](const augrec &r) { return imported_into(r, r.pid); }},
        {"the importation before everyone is removed", 9, [](const augrec &r) { return cleared(r); }},
    };
    for (int genmodel : {1, 3}) {
        SCOPED_TRACE(genmodel);
        fx::set_context(static_cast<int>(start.size()), 9);
        std::vector<augrec> cur = start, prop = start;
        velquor::LabelWeight weight(cur.data(), static_cast<int>(cur.size()), genmodel);
        for (int round = 0; round < 3; ++round)
            for (size_t c = 0; c < cases.size(); ++c) {
                SCOPED_TRACE(cases[c].name);
                const int i = cases[c].i;
                prop[i] = cases[c].write(cur[i]);
                int first = 0, first_prop = 0, first_cur = 0;
                const double change = weight.log_weight_change(cur.data(), prop.data(), {i}, &first);
                const double passes = weight.log_weight(prop.data(), &first_prop) -
                                      weight.log_weight(cur.data(), &first_cur);
                ASSERT_TRUE(std::isfinite(passes));
                EXPECT_NEAR(change, passes, 1e-12);
                EXPECT_EQ(first, first_prop - first_cur);
                if ((c + round) % 2 == 0)
                    cur[i] = prop[i];
                else
                    prop[i] = cur[i];
                weight.log_weight(cur.data(), &first_cur);
                EXPECT_EQ(weight.first_importations(cur.data()), first_cur);
            }
    }
}

// Proposals that relabel several importations at once (a group handed to a
// new founder, split or merged), from one state and back to it, accepted
// or not: the change, weighed one importation after another, equals two
// whole passes, as does a change to a state of no weight.
TEST(LabelWeight, ChangesOfSeveralImportationsEqualTwoPasses) {
    // Groups 1 (pids 1, 2, 4, 7) and 3 (pids 3, 5); 6 caught it from 1; 8
    // founds its own group; 9 and 10 are not colonised, 10 admitted first.
    const std::vector<augrec> start = {
        importation(1, 1, 9),    importation(2, 2, 9, 1), importation(3, 3, 9),
        importation(4, 5, 9, 1), importation(5, 5, 9, 3), acquisition(6, 2, 9, 4, 1, 1),
        importation(7, 6, 9, 1), importation(8, 6, 9),    uncolonised(9, 1, 9),
        uncolonised(10, 0, 9)};
    struct Rewrite {
        int pid;
        int group;  // 0: not colonised
    };
    struct Case {
        const char *name;
        std::vector<Rewrite> rewrites;
        bool weighs = true;
    };
    const std::vector<Case> cases = {
        {"the founder leaves, its group going to the next importation",
         {{1, 0}, {2, 2}, {4, 2}, {7, 2}}},
        {"an earlier founder is added to a group", {{10, 10}, {3, 10}, {5, 10}}},
        {"an earlier founder is added to a group of four", {{10, 10}, {1, 10}, {2, 10}, {4, 10}, {7, 10}}},
        {"a group is merged into an earlier one", {{3, 1}, {5, 1}}},
        {"a later group is merged into another", {{8, 3}}},
        {"the founder of a merged group goes", {{3, 0}, {5, 1}, {8, 1}}},
        {"a group is split", {{2, 2}, {7, 2}}},
        {"a group is split and a founder added", {{4, 4}, {7, 4}, {9, 9}}},
        {"two groups swap members", {{4, 3}, {5, 1}}},
        {"a member joins a group that has no founder", {{2, 3}, {4, 2}}, false},
    };
    auto write = [](const augrec &r, int group) {
        return group == 0 ? cleared(r) : imported_into(r, group);
    };
    for (int genmodel : {1, 3}) {
        SCOPED_TRACE(genmodel);
        fx::set_context(static_cast<int>(start.size()), 9);
        std::vector<augrec> cur = start;
        velquor::LabelWeight weight(cur.data(), static_cast<int>(cur.size()), genmodel);
        // Weighs cur -> prop over `touched`, takes it or not.
        auto weigh = [&](const std::vector<augrec> &prop, const std::vector<int> &touched,
                         bool weighs, bool accept) {
            int first = 0, first_prop = 0, first_cur = 0;
            const long passes_before = weight.whole_pass_changes();
            const double change =
                weight.log_weight_change(cur.data(), prop.data(), touched, &first);
            // Only a change to a state of no weight needs the passes.
            EXPECT_EQ(weight.whole_pass_changes() - passes_before, weighs ? 0 : 1);
            const double passes = weight.log_weight(prop.data(), &first_prop) -
                                  weight.log_weight(cur.data(), &first_cur);
            ASSERT_EQ(std::isfinite(passes), weighs);
            if (weighs)
                EXPECT_NEAR(change, passes, 1e-12);
            else
                EXPECT_EQ(change, passes);
            EXPECT_EQ(first, first_prop - first_cur);
            if (accept) cur = prop;
            weight.log_weight(cur.data(), &first_cur);
            EXPECT_EQ(weight.first_importations(cur.data()), first_cur);
        };
        for (int round = 0; round < 2; ++round)
            for (size_t c = 0; c < cases.size(); ++c) {
                SCOPED_TRACE(cases[c].name);
                std::vector<augrec> prop = start;
                std::vector<int> touched;
                for (const Rewrite &w : cases[c].rewrites) {
                    const int i = w.pid - 1;
                    prop[i] = write(start[i], w.group);
                    touched.push_back(i);
                }
                touched.push_back(5);  // 6's source, relabelled with nothing to weigh
                const bool accept = cases[c].weighs && (c + round) % 2 == 0;
                weigh(prop, touched, cases[c].weighs, accept);
                if (accept) weigh(start, touched, true, true);
            }
    }
}

// A ward over many blocks of days, and runs of blocks: importations added,
// removed and moved between groups at random, accepted or not, each change
// against two whole passes, so that a block's or a run's kept sums that a
// change made stale would show.
TEST(LabelWeight, ChangesOverYearsEqualTwoPasses) {
    constexpr int kPatients = 400, kSpan = 1400;
    for (int genmodel : {1, 3}) {
        SCOPED_TRACE(genmodel);
        std::mt19937 gen(31 + genmodel);
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        std::vector<augrec> cur;
        for (int p = 1; p <= kPatients; ++p) {
            const int adm = in(1, kSpan - 3);
            cur.push_back(in(0, 2) == 0 ? importation(p, adm, adm + 3) : uncolonised(p, adm, adm + 3));
        }
        fx::set_context(kPatients, kSpan);
        std::vector<augrec> prop = cur;
        velquor::LabelWeight weight(cur.data(), kPatients, genmodel);
        int changed = 0;
        for (int step = 0; step < 3000; ++step) {
            const int i = in(0, kPatients - 1);
            const augrec &r = cur[static_cast<size_t>(i)];
            // Groups that r may join: those of importations admitted before it.
            std::vector<int> groups;
            for (const augrec &o : cur)
                if (o.imported == 1 && o.adm < r.adm && o.pid != r.pid) groups.push_back(o.group);
            bool others = false;  // members that r's group would lose its founder under
            for (const augrec &o : cur) others = others || (o.pid != r.pid && o.imported == 1 && o.group == r.pid);
            if (r.imported == 1 && others) continue;
            if (r.imported == 1 && in(0, 1) == 0)
                prop[static_cast<size_t>(i)] = cleared(r);
            else if (!groups.empty() && in(0, 1) == 0)
                prop[static_cast<size_t>(i)] = imported_into(r, groups[static_cast<size_t>(in(0, static_cast<int>(groups.size()) - 1))]);
            else
                prop[static_cast<size_t>(i)] = imported_into(r, r.pid);
            int first = 0, first_prop = 0, first_cur = 0;
            const double change = weight.log_weight_change(cur.data(), prop.data(), {i}, &first);
            const double passes = weight.log_weight(prop.data(), &first_prop) -
                                  weight.log_weight(cur.data(), &first_cur);
            ASSERT_TRUE(std::isfinite(passes)) << step;
            ASSERT_NEAR(change, passes, 1e-9 * std::max(1.0, std::fabs(passes))) << step;
            ASSERT_EQ(first, first_prop - first_cur) << step;
            if (in(0, 1) == 0) {
                cur[static_cast<size_t>(i)] = prop[static_cast<size_t>(i)];
                ++changed;
            } else {
                prop[static_cast<size_t>(i)] = cur[static_cast<size_t>(i)];
            }
        }
        EXPECT_GT(changed, 1000);
    }
}

// Random steps of the exact kernel with additions, under the check mode,
// which compares every change with two passes.
TEST(LabelWeight, KeepsToTwoPassesThroughLongRuns) {
    for (int genmodel : {1, 3}) {
        SCOPED_TRACE(genmodel);
        testhost::reset();
        testhost::use_generator(17 + genmodel);
        fx::Ward w;
        w.genmodel = genmodel;
        w.augmode = 2;
        w.n_aug = 25;
        w.n_iter = 300;
        w.span = 9;
        w.print_exp = 6;
        w.add(importation(1, 1, 6));
        w.add(importation(2, 2, 9));
        w.add(uncolonised(3, 2, 7));
        w.add(uncolonised(4, 3, 9));
        w.add(importation(5, 4, 9));
        w.add(uncolonised(6, 4, 8));
        w.add(uncolonised(7, 6, 9));
        for (int pid : {1, 2, 5}) w.set_result(pid, pid == 1 ? 2 : pid + 1, 1);
        velquor::g_check_level = velquor::kCheckInvariants;
        try {
            w.run_exact();
        } catch (const testhost::HostError &e) {
            ADD_FAILURE() << e.message;
        }
        velquor::g_check_level = velquor::kCheckOff;
        EXPECT_EQ(static_cast<int>(w.trace_lines().size()), w.n_iter);
    }
}

}  // namespace
