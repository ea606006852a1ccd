// The exact kernel's moves under IS that weigh their candidate groups (the
// regrouping and the switch): the chance of each group proposed and each
// ratio against the targets of the candidate states, worked out afresh
// from the literal likelihood and the labels' weight written out, with the
// candidates all groups or only the near ones; the hosts they leave alone
// without a further draw; and the near lists themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "fixtures.h"
#include "proposal/exact/exact_handover.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/exact/exact_regroup.h"
#include "proposal/exact/exact_split_merge.h"
#include "proposal/exact/exact_switch.h"
#include "proposal/exact/group_candidates.h"
#include "proposal/exact/group_sources.h"
#include "proposal/exact/near_patients.h"
#include "proposal/exact/valid_state.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

const double kParams[6] = {0.3, 0.8, 0.4, 0.3, 0.1, 0.6};

// p1 founds group 1, which p3 joined; p2 founds group 2; the host p4 (in
// group `g4`) colonised p5 on day 5.  p4 and p5 look like p2's strain, p3
// like p1's, so the candidates {4, 1, 2} of p4 differ in weight.
fx::StateBuilder regroup_ward(int g4, int g3 = 1, int p5_day = 5) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.span = 8;
    b.records = {importation(1, 1, 8),     importation(2, 2, 8),
                 importation(3, 3, 8, g3), importation(4, 4, 8, g4),
                 acquisition(5, 4, 8, p5_day, 4, g4), uncolonised(6, 1, 8)};
    b.seq_pid = {1, 2, 3, 4, 5};
    b.distance = {0, 8, 1, 8, 8,  //
                  8, 0, 8, 1, 2,  //
                  1, 8, 0, 8, 8,  //
                  8, 1, 8, 0, 1,  //
                  8, 2, 8, 1, 0};
    return b;
}

double target_of(const velquor::RunState &s, std::vector<augrec> arr) {
    int imports = 0;
    for (const augrec &r : arr) imports += r.imported;
    return loglikelihood(const_cast<double *>(kParams), arr.data(),
                         const_cast<int *>(s.data.distance), const_cast<int *>(s.data.seq_pid),
                         const_cast<int *>(s.data.results), imports, 1) +
           fx::log_label_weight(arr, 1, kParams[5]);
}

// The target of the state with p4 and p5 in group g.
double target_with(const velquor::RunState &s, int g) {
    std::vector<augrec> arr = s.cur;
    arr[3].group = arr[4].group = g;
    return target_of(s, arr);
}

// ... and with p5 an importation of group g.
double target_imported(const velquor::RunState &s, int g) {
    std::vector<augrec> arr = s.cur;
    arr[4] = importation(5, 4, 8, g);
    return target_of(s, arr);
}

// near: patients per near list.
std::unique_ptr<fx::OwnedState> exact_state(fx::StateBuilder b, int near = velquor::kNearPatients) {
    auto s = b.build();
    s->settings.kernel = &velquor::exact_kernel();
    velquor::use_near_patients(*s, near);
    for (int k = 0; k < 6; ++k) s->params[k] = s->params_prop[k] = kParams[k];
    s->ll_cur = s->eval->loglikelihood(s->params, s->cur.data(), s->counts.n_imports);
    return s;
}

void clear_proposal(velquor::RunState &s) {
    for (int j : s.touched) {
        s.prop[j] = s.cur[j];
        s.is_touched[j] = 0;
    }
    s.touched.clear();
}

// Near lists of the two patients each (p4: p2 and p5; p5: p4 and p2) offer
// p4 group 2 alone beside its own; lists of three add p1's group 1, as
// every list does on this ward.
struct CandidateCase {
    int near;
    std::vector<int> candidates;  // the host's pid first
};
const CandidateCase kRegroupCases[] = {{velquor::kNearPatients, {4, 1, 2}}, {3, {4, 1, 2}},
                                       {2, {4, 2}}};

// From each candidate group of p4, the new group's chance over a fine grid
// of the draw u is pi_new / (1 - pi_cur), pi over the candidates, and every
// ratio is log(pi_cur / (1 - pi_new)) - log(pi_new / (1 - pi_cur)).
TEST(ExactGroupMoves, RegroupingChancesAndRatiosFollowTheCandidatesTargets) {
    for (const CandidateCase &c : kRegroupCases)
        for (int from : c.candidates) {
            SCOPED_TRACE(testing::Message() << "near " << c.near << ", from " << from);
            testhost::reset();
            auto s = exact_state(regroup_ward(from), c.near);
            EXPECT_EQ(velquor::candidate_groups(*s, 3), c.candidates);

            std::map<int, double> pi;
            double total = 0;
            for (int g : c.candidates) total += pi[g] = std::exp(target_with(*s, g));
            for (auto &kv : pi) kv.second /= total;
            // Three candidates weigh clearly differently; of two, each
            // proposes the other with ratio 0, which a sum over every
            // group would not give.
            double low = 1, high = 0;
            for (const auto &kv : pi) low = std::min(low, kv.second), high = std::max(high, kv.second);
            if (c.candidates.size() > 2) EXPECT_GT(high - low, 0.2);

            const int draws = 2000;
            std::map<int, int> seen;
            for (int d = 0; d < draws; ++d) {
                testhost::queue_runif({4.5, (d + 0.5) / draws});  // host p4, then u
                velquor::Proposal p = velquor::propose_regroup_exact(*s);
                const int to = s->prop[3].group;
                ASSERT_NE(to, from);
                ASSERT_TRUE(pi.count(to)) << to;
                ++seen[to];
                EXPECT_EQ(s->prop[4].group, to);  // p5 follows its source
                EXPECT_EQ(p.counts.n_groups,
                          velquor::count_records(s->prop.data(), num_patients).n_groups);
                const double expected = std::log(pi[from] / (1 - pi[to])) -
                                        std::log(pi[to] / (1 - pi[from]));
                EXPECT_NEAR(p.lpr, expected, 1e-9);
                clear_proposal(*s);
            }
            EXPECT_EQ(testhost::draw_kinds().size(), 2u * draws);
            for (int g : c.candidates) {
                if (g == from) continue;
                EXPECT_NEAR(1.0 * seen[g] / draws, pi[g] / (1 - pi[from]), 1.5 / draws) << g;
            }
        }
}

// Hosts that cannot change group without renaming one, that have no other
// group to join, or (the switch) no day to become an acquisition on,
// propose nothing after the host draw.
TEST(ExactGroupMoves, HostsWithoutAnotherGroupProposeNothingAfterTheHostDraw) {
    struct Case {
        const char *name;
        velquor::Proposal (*move)(velquor::RunState &);
        int g3, p5_day;
        double host_draw;
        int g4 = 4;
        int p5_imported_in = 0;  // p5 an importation of this group, if any
        int near = velquor::kNearPatients;
    };
    const Case cases[] = {
        {"regrouping an acquisition", velquor::propose_regroup_exact, 1, 5, 5.5},
        {"regrouping a founder that another importation joined", velquor::propose_regroup_exact,
         1, 5, 1.5},
        {"regrouping an importation with no earlier importation",
         velquor::propose_regroup_exact, 3, 5, 1.5},
        // p4's candidates are {4, 2} (kRegroupCases): group 1 is not near.
        {"regrouping an importation whose group is not near", velquor::propose_regroup_exact, 1,
         5, 4.5, 1, 0, 2},
        {"switching a founder that another importation joined", velquor::propose_switch_exact, 1,
         5, 1.5},
        // p5 caught p4's strain on p4's admission day.
        {"switching an importation with an empty window", velquor::propose_switch_exact, 1, 4,
         4.5},
        // p5's candidates are {5, 2} (kSwitchCases).
        {"switching an importation whose group is not near", velquor::propose_switch_exact, 1, 5,
         5.5, 4, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder b = regroup_ward(c.g4, c.g3, c.p5_day);
        if (c.p5_imported_in) b.records[4] = importation(5, 4, 8, c.p5_imported_in);
        auto s = exact_state(b, c.near);
        testhost::queue_runif({c.host_draw});
        velquor::Proposal p = c.move(*s);
        EXPECT_EQ(testhost::draw_kinds(), "u");
        EXPECT_EQ(p.lpr, 0.0);
        EXPECT_TRUE(s->touched.empty());
        for (int j = 0; j < num_patients; ++j) EXPECT_EQ(s->prop[j].group, s->cur[j].group);
        EXPECT_EQ(testhost::console(), "");
    }
}

// p5's near lists of two (p4 and p2) leave p4's group out, p4 not being
// admitted before p5.
const CandidateCase kSwitchCases[] = {{velquor::kNearPatients, {5, 1, 2}}, {2, {5, 2}}};

// p5, an acquisition from p4 on day 5, becomes an importation of one of
// its candidates with the chance pi_G of the target over them; the switch
// back draws day 5 (of the window 4..8) and p4 (of the 4 others colonised
// on day 5: p1, p2, p3, p4).  As an importation of group 1, p5 prefers the
// sources of its group (p1 and p3) with chance c, and of group 2 p2; of
// its own group none.  Each ratio is the enumerated one, and the two are
// each other's negatives.
TEST(ExactGroupMoves, SwitchChancesAndRatiosFollowTheCandidatesTargetsBothWays) {
    const double c_same = velquor::kSameGroupSourceChance;
    const std::map<int, int> same = {{5, 0}, {1, 2}, {2, 1}};
    // log of the chance that the switch back draws day 5 and a source of
    // group `carried`, p5 being an importation of group g.
    auto log_back = [&](int g, int carried) {
        const int n = same.at(g);
        const double any = (n > 0 ? 1 - c_same : 1.0) / 4;
        return -std::log(5.0) + std::log((carried == g ? c_same / n : 0.0) + any);
    };
    for (const CandidateCase &c : kSwitchCases) {
        SCOPED_TRACE(testing::Message() << "near " << c.near);
        testhost::reset();
        auto x = exact_state(regroup_ward(4), c.near);
        EXPECT_EQ(velquor::candidate_groups(*x, 4), c.candidates);
        std::map<int, double> pi;
        double total = 0;
        for (int g : c.candidates) total += pi[g] = std::exp(target_imported(*x, g));
        for (auto &kv : pi) kv.second /= total;
        double low = 1, high = 0;
        for (const auto &kv : pi) low = std::min(low, kv.second), high = std::max(high, kv.second);
        EXPECT_GT(high - low, 0.2);

        const int draws = 2000;
        std::map<int, int> seen;
        for (int d = 0; d < draws; ++d) {
            testhost::queue_runif({5.5, (d + 0.5) / draws});  // host p5, then u
            velquor::Proposal p = velquor::propose_switch_exact(*x);
            const augrec &r = x->prop[4];
            ASSERT_EQ(r.imported, 1);
            EXPECT_EQ(r.coltime, 4);
            EXPECT_EQ(r.source, 5);
            ASSERT_TRUE(pi.count(r.group)) << r.group;
            ++seen[r.group];
            EXPECT_EQ(p.counts.n_imports, 5);
            EXPECT_EQ(p.counts.n_acq, 0);
            EXPECT_EQ(p.counts.n_groups,
                      velquor::count_records(x->prop.data(), num_patients).n_groups);
            EXPECT_NEAR(p.lpr, log_back(r.group, 4) - std::log(pi[r.group]), 1e-9);
            clear_proposal(*x);
        }
        for (int g : c.candidates) EXPECT_NEAR(1.0 * seen[g] / draws, pi[g], 1.5 / draws) << g;

        for (int g : c.candidates) {
            SCOPED_TRACE(g);
            testhost::reset();
            fx::StateBuilder b = regroup_ward(4);
            b.records[4] = importation(5, 4, 8, g);
            auto y = exact_state(b, c.near);
            EXPECT_EQ(velquor::candidate_groups(*y, 4), c.candidates);
            // host p5, day 5, (the coin against its group's sources,)
            // source p4 of all four
            if (same.at(g) > 0)
                testhost::queue_runif({5.5, 5.5, 0.9, 4.5});
            else
                testhost::queue_runif({5.5, 5.5, 4.5});
            velquor::Proposal p = velquor::propose_switch_exact(*y);
            EXPECT_EQ(testhost::draw_kinds(), same.at(g) > 0 ? "uuuu" : "uuu");
            const augrec &r = y->prop[4];
            EXPECT_EQ(r.imported, 0);
            EXPECT_EQ(r.coltime, 5);
            EXPECT_EQ(r.source, 4);
            EXPECT_EQ(r.group, 4);
            EXPECT_EQ(p.counts.n_imports, 4);
            EXPECT_EQ(p.counts.n_acq, 1);
            EXPECT_EQ(p.counts.n_groups, x->counts.n_groups);
            EXPECT_NEAR(p.lpr, std::log(pi[g]) - log_back(g, 4), 1e-9);
        }

        // As an importation of group 1, when that group is near, p5 draws
        // the second source of its group, p3, and stays in group 1.
        if (!pi.count(1)) continue;
        testhost::reset();
        fx::StateBuilder b = regroup_ward(4);
        b.records[4] = importation(5, 4, 8, 1);
        auto y = exact_state(b, c.near);
        testhost::queue_runif({5.5, 5.5, 0.1, 2.5});
        velquor::Proposal p = velquor::propose_switch_exact(*y);
        EXPECT_EQ(testhost::draw_kinds(), "uuuu");
        const augrec &r = y->prop[4];
        EXPECT_EQ(r.imported, 0);
        EXPECT_EQ(r.source, 3);
        EXPECT_EQ(r.group, 1);
        EXPECT_NEAR(p.lpr, std::log(pi[1]) - log_back(1, 1), 1e-9);
    }
}

// Each list: the nearest other sequenced patients by the least distance
// over their sequences, nearest first, ties to the smaller pid; none for a
// patient without sequences; shorter lists where fewer patients are
// sequenced.  p1 has two sequences, p3 none.
TEST(ExactGroupMoves, NearListsHoldTheNearestSequencedPatients) {
    std::vector<augrec> arr = {importation(1, 1, 8), importation(2, 2, 8), importation(3, 3, 8),
                               importation(4, 4, 8), importation(5, 5, 8)};
    const std::vector<int> seq_pid = {1, 2, 4, 1, 5};
    // Below the diagonal: row j holds sequence j's distances to 0..j-1.
    const std::vector<int> distance = {0, 0, 0, 0, 0,  //
                                       7, 0, 0, 0, 0,  //
                                       5, 3, 0, 0, 0,  //
                                       0, 2, 6, 0, 0,  //
                                       4, 3, 6, 9, 0};
    struct Case {
        int k;
        std::vector<std::vector<int>> pids;  // of p1, p2, p3, p4, p5
    };
    const Case cases[] = {
        // p1 to p2: min(7, 2); p1 to p5: min(4, 9); p2 to p4 and to p5: 3, to the smaller pid.
        {2, {{2, 5}, {1, 4}, {}, {2, 1}, {2, 1}}},
        {1, {{2}, {1}, {}, {2}, {2}}},
        {8, {{2, 5, 4}, {1, 4, 5}, {}, {2, 1, 5}, {2, 1, 4}}},
    };
    const velquor::PidIndex pids(arr.data(), 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.k);
        velquor::NearPatients near(arr.data(), 5, pids, distance.data(), seq_pid.data(), 5, c.k);
        for (int i = 0; i < 5; ++i) {
            std::vector<int> got;
            for (const int *q = near.begin(i); q != near.end(i); ++q) got.push_back(arr[*q].pid);
            EXPECT_EQ(got, c.pids[i]) << "p" << i + 1;
            EXPECT_EQ(near.sequenced(i), i != 2);
        }
    }
}

// Under IS the kernel's move first tosses one uniform: a regrouping below
// its chance, then a switch, then a split or merge, the move families as
// before above.
TEST(ExactGroupMoves, TheMovesTossChoosesTheFamily) {
    struct Case {
        const char *name;
        std::vector<double> draws;
        int host_imported, host_group;  // of p4 (regrouping) or p5
        int pos;
    };
    const double switch_at = velquor::kRegroupChance + velquor::kSwitchChance / 2;
    const double split_at = velquor::kRegroupChance + velquor::kSwitchChance +
                            velquor::kSplitMergeChance / 2;
    const std::vector<Case> cases = {
        // Regrouping p4: u 0.999 takes the last candidate other than 4.
        {"regrouping", {velquor::kRegroupChance / 2, 4.5, 0.999}, 1, -1, 3},
        {"switch", {switch_at, 5.5, 0.999}, 1, -1, 4},
        // Anchors p1 and p2 of two groups: p2's group 2 joins group 1.
        {"split or merge", {split_at, 1.5, 2.5}, 1, 1, 1},
        // Past the bands the relabelling's coin: below its chance p3 (an
        // importation of group 1) draws its own group, then acq2acq of p5
        // to day 5 with source p4, the record staying.
        {"relabelling", {0.5, velquor::kRelabelChance / 2, 3.5, 0.01}, 1, 3, 2},
        {"the other families", {0.5, 0.9, 5.5, 0.9, 5.5, 4.5}, 0, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        auto s = exact_state(regroup_ward(4));
        for (double d : c.draws) testhost::queue_runif({d});
        velquor::exact_kernel().propose(*s, velquor::Kind::Move);
        EXPECT_EQ(testhost::draw_kinds().size(), c.draws.size());
        EXPECT_FALSE(testhost::underflowed());
        EXPECT_EQ(s->prop[c.pos].imported, c.host_imported);
        if (c.host_group > 0)
            EXPECT_EQ(s->prop[c.pos].group, c.host_group);
        else
            EXPECT_NE(s->prop[c.pos].group, 4);
    }
}

// Group 1 holds p1..p5 (admitted on days 1..5); p6, an acquisition from
// p5, follows it.  p2 and p4 look alike, p3 and p5 alike.
fx::StateBuilder one_group_ward() {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.span = 9;
    b.records = {importation(1, 1, 9),    importation(2, 2, 9, 1), importation(3, 3, 9, 1),
                 importation(4, 4, 9, 1), importation(5, 5, 9, 1), acquisition(6, 5, 9, 6, 5, 1)};
    b.seq_pid = {2, 3, 4, 5};
    b.distance = {0, 9, 1, 9,  //
                  9, 0, 9, 2,  //
                  1, 9, 0, 9,  //
                  9, 2, 9, 0};
    return b;
}

// Anchors p2 and p3 split group 1: the other three importations, drawn in
// turn, give 8 splits whose chances sum to 1; each split's ratio is the
// negative of the merge's from it, which gives group 1 back.
TEST(ExactGroupMoves, SplitsOfAGroupSumToOneAndEachMergesBack) {
    double total = 0;
    for (int split = 0; split < 8; ++split) {
        SCOPED_TRACE(split);
        testhost::reset();
        auto x = exact_state(one_group_ward());
        // Anchors p2 and p3, then p1, p4, p5 in order of admission: a
        // uniform of 0 joins p3's side, one just below 1 p2's.
        testhost::queue_runif({2.5, 3.5});
        for (int m = 0; m < 3; ++m) testhost::queue_runif({(split >> m) & 1 ? 0.0 : 0.99999});
        velquor::Proposal p = velquor::propose_split_merge_exact(*x);
        EXPECT_EQ(testhost::draw_kinds(), "uuuuu");
        const int side[] = {(split >> 0) & 1, 0, 1, (split >> 1) & 1, (split >> 2) & 1};
        const int leader2 = side[0] ? 1 : 3;  // p3's side: p1 leads it when there
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(x->prop[k].group, side[k] == side[0] ? 1 : (leader2 == 1 ? 2 : 3)) << k;
        EXPECT_EQ(x->prop[5].group, x->prop[4].group);  // p6 follows p5
        EXPECT_EQ(p.counts.n_groups, 2);
        EXPECT_EQ(velquor::count_records(x->prop.data(), num_patients).n_groups, 2);
        total += std::exp(-p.lpr);

        fx::StateBuilder b = one_group_ward();
        b.records = x->prop;
        auto y = exact_state(b);
        testhost::reset();
        testhost::queue_runif({2.5, 3.5});
        velquor::Proposal back = velquor::propose_split_merge_exact(*y);
        EXPECT_EQ(testhost::draw_kinds(), "uu");
        EXPECT_NEAR(back.lpr, -p.lpr, 1e-12);
        EXPECT_EQ(back.counts.n_groups, 1);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(y->prop[k].group, 1) << k;
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
}

// The sequenced importations go where their strain is: p4 with p2, p5 with
// p3 far more often than not.
TEST(ExactGroupMoves, SplitsFollowTheSequences) {
    testhost::reset();
    auto x = exact_state(one_group_ward());
    // p1 with p2, p4 with p3 (against its strain), p5 with p3.
    testhost::queue_runif({2.5, 3.5, 0.99999, 0.0, 0.0});
    const double against = velquor::propose_split_merge_exact(*x).lpr;
    clear_proposal(*x);
    testhost::queue_runif({2.5, 3.5, 0.99999, 0.99999, 0.0});
    const double along = velquor::propose_split_merge_exact(*x).lpr;
    EXPECT_GT(against - along, 1.5);  // -log chance: the split along the strains is likelier
}

}  // namespace

namespace {

// p1 founds group 1; p2 founds group 2, which p5 joined and into which p2
// colonised p4; p3 (admitted on day 2) and p6 are free.
fx::StateBuilder handover_ward(int p5_adm = 4) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 2;
    b.span = 8;
    b.records = {importation(1, 1, 8),          importation(2, 3, 8),
                 uncolonised(3, 2, 8),          acquisition(4, 3, 8, 5, 2, 2),
                 importation(5, p5_adm, 8, 2),  uncolonised(6, 1, 8)};
    return b;
}

// What a proposal touched, kept: the counts follow the new state.
void keep_proposal(velquor::RunState &s, const velquor::Proposal &p) {
    s.eval->stage(s.touched);
    s.eval->accept();
    for (int j : s.touched) {
        s.cur[j] = s.prop[j];
        s.is_touched[j] = 0;
    }
    s.touched.clear();
    s.counts = p.counts;
}

}  // namespace

// p3 founds group 2 in p2's place, and leaves it to p2 again.  With moves
// weighing w: in, a move (w of w + 1) that is a handover in, p3 of the 2
// free patients, an importation of group 2 (2 of 3); away, a move (w of
// w + 2), the only added colonisation; so the ratio in is
// log((w/(w+2) * 1/2 * 1) / (w/(w+1) * 1/2 * 1/2 * 2/3)) = log(3 (w+1)/(w+2)).
TEST(ExactGroupMoves, AHandoverGivesAGroupAnEarlierFounderAndTakesItBack) {
    testhost::reset();
    auto s = exact_state(handover_ward());
    const std::vector<augrec> before = s->cur;
    const double in_band = velquor::kRegroupChance + velquor::kSwitchChance +
                           velquor::kSplitMergeChance + velquor::kHandoverChance / 2;
    const double w = velquor::kExactMoveWeight;
    const double ratio = 3 * (w + 1) / (w + 2);
    testhost::queue_runif({in_band, 0.9, 1.2, 2.5});
    velquor::Proposal in = velquor::exact_kernel().propose(*s, velquor::Kind::Move);
    EXPECT_FALSE(testhost::underflowed());
    EXPECT_NEAR(in.lpr, std::log(ratio), 1e-12);
    EXPECT_EQ(in.counts.n_imports, 4);
    EXPECT_EQ(in.counts.n_added, 1);
    EXPECT_EQ(in.counts.n_groups, 2);
    const augrec &p3 = s->prop[2];
    EXPECT_EQ(p3.imported, 1);
    EXPECT_EQ(p3.added, 1);
    EXPECT_EQ(p3.coltime, 2);
    EXPECT_EQ(p3.source, 3);
    EXPECT_EQ(p3.group, 3);
    for (int j : {1, 3, 4}) EXPECT_EQ(s->prop[j].group, 3) << j;
    EXPECT_EQ(s->prop[0].group, 1);
    keep_proposal(*s, in);
    EXPECT_EQ(velquor::check_valid_state(s->cur.data(), 6, s->data.results, 8, 1), "");

    testhost::reset();
    testhost::queue_runif({0.1, 1.5});
    velquor::Proposal away = velquor::propose_handover_exact(*s);
    EXPECT_FALSE(testhost::underflowed());
    EXPECT_NEAR(away.lpr, -std::log(ratio), 1e-12);
    EXPECT_EQ(away.counts.n_imports, 3);
    EXPECT_EQ(away.counts.n_added, 0);
    for (size_t j = 0; j < before.size(); ++j)
        EXPECT_EQ(std::memcmp(&s->prop[j], &before[j], sizeof(augrec)), 0) << j;
}

// The handovers that could not be undone propose nothing after their draws.
TEST(ExactGroupMoves, AHandoverThatItsReverseCouldNotUndoProposesNothing) {
    struct Case {
        const char *name;
        fx::StateBuilder ward;
        std::vector<double> draws;
    };
    // p3 added, founding group 3 with p2 and p5 (admitted on day p5_adm)
    // and p4 colonised by p2, or by p3 itself.
    auto founded = [](int p5_adm, int source4) {
        fx::StateBuilder b = handover_ward(p5_adm);
        b.records[2] = importation(3, 2, 8);
        b.records[2].added = 1;
        b.records[1].group = b.records[3].group = b.records[4].group = 3;
        b.records[3].source = source4;
        return b;
    };
    fx::StateBuilder alone = handover_ward();
    alone.records[2] = importation(3, 2, 8);
    alone.records[2].added = 1;
    const std::vector<Case> cases = {
        {"away: p2 and p5 would both lead group 3", founded(3, 2), {0.1, 1.5}},
        {"away: p3 colonised p4", founded(4, 3), {0.1, 1.5}},
        {"away: p3 founds a group of its own alone", alone, {0.1, 1.5}},
        {"in: p3 is admitted after p1, who founds group 1", handover_ward(), {0.9, 1.2, 1.5}},
        {"in: p6 is admitted with p1", handover_ward(), {0.9, 2.2, 1.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        auto s = exact_state(c.ward);
        for (double d : c.draws) testhost::queue_runif({d});
        const velquor::Proposal p = velquor::propose_handover_exact(*s);
        EXPECT_EQ(testhost::draw_kinds().size(), c.draws.size());
        EXPECT_FALSE(testhost::underflowed());
        EXPECT_TRUE(s->touched.empty());
        EXPECT_EQ(p.lpr, 0.0);
    }
}
