// The exact kernel's proposals against ratios worked out by hand, one row
// per path: the draws each asks for, the record it proposes and its log
// proposal ratio, log q(y -> x) - log q(x -> y).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "fixtures.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/exact/group_sources.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::same;
using fx::show;

using fx::acquisition;
using fx::importation;
using fx::uncolonised;
using velquor::Counters;
using std::log;

struct WardSpec {
    std::vector<augrec> records;
    std::vector<std::pair<int, int>> positives;  // (record, day)
};

augrec added(augrec r) {
    r.added = 1;
    return r;
}

// The moves ward.  p1 founds group 1, which p2 joined (under TD p2 founds
// its own); p3 and p5 caught it from p1, p7 from p2; p4 founds group 4 and
// colonised p6 on its own admission day; p8 founds group 8.
//   census C(d), d = 1..12:        1 2 2 4 7 7 8 8 8 8 7 6
//   earlier importations O(d):     O(1) = 0, O(2) = 1, O(5) = 3, O(6) = 4
//   windows (offspring, firstpos): p2 2..5, p3 2..11, p5 1..12, p7 6..8,
//                                  p8 5..9; p4's ends on day 3 < adm 4
WardSpec moves_ward(int genmodel) {
    int g2 = genmodel == 2 ? 2 : 1;
    return {{importation(1, 1, 10), importation(2, 2, 12, g2), acquisition(3, 2, 11, 4, 1, 1),
             importation(4, 4, 12), acquisition(5, 1, 12, 3, 1, 1),
             acquisition(6, 3, 12, 4, 4, 4), acquisition(7, 6, 12, 6, 2, g2),
             importation(8, 5, 12)},
            {{1, 7}, {6, 8}, {7, 9}}};
}

// The ward of additions and removals.  q3 and q4 are free (q3 tests
// positive on day 6); q5 (an acquisition from q1 on day 7) and q6 (an
// importation founding group 6) were added.  q2 joined group 1 (TD: its own).
//   census C(d), d = 1..12: 1 1 2 2 2 3 3 4 4 4 3 3;  O(5) = O(6) = 2
WardSpec add_ward(int genmodel, int n_added = 2) {
    augrec q5 = acquisition(5, 4, 12, 7, 1, 1), q6 = importation(6, 6, 12);
    if (n_added >= 1) q6 = added(q6);
    if (n_added >= 2) q5 = added(q5);
    return {{importation(1, 1, 10), importation(2, 3, 12, genmodel == 2 ? 2 : 1),
             uncolonised(3, 2, 11), uncolonised(4, 5, 12), q5, q6},
            {{2, 6}}};
}

WardSpec replaced(WardSpec w, int pos, augrec r) {
    w.records[pos] = r;
    return w;
}

enum class Kind { Move, Add, Remove, Relabel };

struct RatioCase {
    const char *name;
    Kind kind;
    int genmodel;
    WardSpec ward;
    std::vector<double> draws;  // as returned by runif: integers drawn as floor(value)
    const char *kinds;
    int pos;
    bool nothing;  // the step proposes nothing: record, counters and lpr stay
    augrec expected;
    Counters counts;
    double lpr;
};

const augrec kSame{};
const Counters kKept{};

std::vector<RatioCase> cases() {
    const double a = 0.3, b = 0.4;
    const double is_var = log(1 - a) - log(a);  // v / a under IS
    // A kind's chance: 1 in (move weight + 2) with removals offered, 1 in
    // (move weight + 1) before anything was added.
    const double w = velquor::kExactMoveWeight;
    const double kind = -log(w + 2), kind_unadded = -log(w + 1);
    const double sc = velquor::kSameGroupSourceChance;
    std::vector<RatioCase> c = {
        // ---- acq2imp: log v - log a - log W + log q_src - log P_grp, where
        // q_src is the chance that imp2acq draws the source back among the
        // C(coltime) candidates: 1 / C, or sc / S + (1 - sc) / C when S of
        // them are in the new group (and the source is one), (1 - sc) / C
        // when it is not.  p7's source p2 is in group 1 with p1, p3 and p5 (S = 4
        // on day 6); p8 alone carries group 8.
        {"acq2imp joins a group holding two earlier importations", Kind::Move, 1,
         moves_ward(1), {7.5, 0.1, 0.5, 1.5}, "uuuu", 6, false, {6, 12, 7, 1, 1, 6, 7, 0},
         {5, 3, 3, 0}, is_var - log(3) + log(sc / 4 + (1 - sc) / 7) - log((1 - b) * 2 / 4)},
        {"acq2imp reaches the same group through its second member", Kind::Move, 1,
         moves_ward(1), {7.5, 0.1, 0.5, 2.5}, "uuuu", 6, false, {6, 12, 7, 1, 1, 6, 7, 0},
         {5, 3, 3, 0}, is_var - log(3) + log(sc / 4 + (1 - sc) / 7) - log((1 - b) * 2 / 4)},
        {"acq2imp joins a group of one", Kind::Move, 1, moves_ward(1), {7.5, 0.1, 0.5, 4.5},
         "uuuu", 6, false, {6, 12, 7, 8, 1, 6, 7, 0}, {5, 3, 3, 0},
         is_var - log(3) + log((1 - sc) / 7) - log((1 - b) / 4)},
        {"acq2imp founds its own group", Kind::Move, 1, moves_ward(1), {7.5, 0.1, 0.2}, "uuu", 6,
         false, {6, 12, 7, 7, 1, 6, 7, 0}, {5, 3, 4, 0}, is_var - log(3) - log(7) - log(b)},
        {"acq2imp with no earlier importation founds its group for sure", Kind::Move, 1,
         moves_ward(1), {5.5, 0.1, 0.9}, "uuu", 4, false, {1, 12, 5, 5, 1, 1, 5, 0},
         {5, 3, 4, 0}, is_var - log(12) - log(2)},
        {"acq2imp without a genetic model founds by its coin", Kind::Move, 3, moves_ward(3),
         {7.5, 0.1, 0.2}, "uuu", 6, false, {6, 12, 7, 7, 1, 6, 7, 0}, {5, 3, 4, 0},
         -log(a) - log(3) - log(7) - log(b)},
        {"acq2imp without a genetic model joins by its coin", Kind::Move, 3, moves_ward(3),
         {7.5, 0.1, 0.5, 3.5}, "uuuu", 6, false, {6, 12, 7, 4, 1, 6, 7, 0}, {5, 3, 3, 0},
         -log(a) - log(3) - log(7) - log((1 - b) / 4)},
        {"acq2imp under TD draws no group", Kind::Move, 2, moves_ward(2), {7.5, 0.1}, "uu", 6,
         false, {6, 12, 7, 7, 1, 6, 7, 0}, {5, 3, 5, 0}, -log(a) - log(3) - log(7)},

        // ---- imp2acq: log a - log v + log W - log q_src + log P_grp(old),
        // q_src over the C(newday) - 1 candidates as above.  On day 4 p1 and
        // p5 of p2's group 1 are among the 3 candidates (p1, p4, p5).
        {"imp2acq of a joined importation", Kind::Move, 1, moves_ward(1),
         {2.5, 0.5, 4.5, 0.9, 2.5}, "uuuuu", 1, false, {2, 12, 4, 4, 0, 4, 2, 0}, {3, 5, 3, 0},
         -is_var + log(4) - log((1 - sc) / 3) + log((1 - b) * 1 / 1)},
        {"imp2acq of a joined importation draws a source of its group", Kind::Move, 1,
         moves_ward(1), {2.5, 0.5, 4.5, 0.1, 2.5}, "uuuuu", 1, false,
         {2, 12, 5, 1, 0, 4, 2, 0}, {3, 5, 3, 0},
         -is_var + log(4) - log(sc / 2 + (1 - sc) / 3) + log((1 - b) * 1 / 1)},
        {"imp2acq of a joined importation may meet its group among all", Kind::Move, 1,
         moves_ward(1), {2.5, 0.5, 4.5, 0.9, 1.5}, "uuuuu", 1, false,
         {2, 12, 1, 1, 0, 4, 2, 0}, {3, 5, 3, 0},
         -is_var + log(4) - log(sc / 2 + (1 - sc) / 3) + log((1 - b) * 1 / 1)},
        {"imp2acq of a founder admitted after others", Kind::Move, 1, moves_ward(1),
         {8.5, 0.5, 6.5, 6.5}, "uuuu", 7, false, {5, 12, 6, 4, 0, 6, 8, 0}, {3, 5, 2, 0},
         -is_var + log(5) + log(6) + log(b)},
        {"imp2acq without a genetic model is forced", Kind::Move, 3, moves_ward(3),
         {8.5, 0.1, 6.5, 6.5}, "uuuu", 7, false, {5, 12, 6, 4, 0, 6, 8, 0}, {3, 5, 2, 0},
         log(a) + log(5) + log(6) + log(b)},
        {"imp2acq under TD", Kind::Move, 2, moves_ward(2), {2.5, 0.1, 4.5, 2.5}, "uuuu", 1,
         false, {2, 12, 4, 4, 0, 4, 2, 0}, {3, 5, 3, 0}, log(a) + log(4) + log(3)},
        {"a leader that others joined does not become an acquisition", Kind::Move, 1,
         moves_ward(1), {1.5, 0.5}, "uu", 0, true, kSame, kKept, 0},
        {"a leader that others joined does not change group", Kind::Move, 1, moves_ward(1),
         {1.5, 0.1}, "uu", 0, true, kSame, kKept, 0},
        {"a leader stays without a genetic model too", Kind::Move, 3, moves_ward(3), {1.5, 0.5},
         "uu", 0, true, kSame, kKept, 0},
        {"an offspring colonised on the admission day leaves no day", Kind::Move, 3,
         moves_ward(3), {4.5, 0.5}, "uu", 3, true, kSame, kKept, 0},
        {"an offspring colonised on the admission day, TD", Kind::Move, 2, moves_ward(2),
         {4.5, 0.1}, "uu", 3, true, kSame, kKept, 0},
        {"an offspring colonised on the admission day, IS", Kind::Move, 1, moves_ward(1),
         {4.5, 0.5}, "uu", 3, true, kSame, kKept, 0},

        // ---- imp2imp: log P_grp(old) - log P_grp(new)
        {"imp2imp from its own group to a group of one", Kind::Move, 1, moves_ward(1),
         {8.5, 0.1, 0.9, 3.5}, "uuuu", 7, false, {5, 12, 8, 4, 1, 5, 8, 0}, {4, 4, 2, 0},
         log(b) - log((1 - b) / 3)},
        {"imp2imp from its own group to a group of two", Kind::Move, 1, moves_ward(1),
         {8.5, 0.1, 0.9, 2.5}, "uuuu", 7, false, {5, 12, 8, 1, 1, 5, 8, 0}, {4, 4, 2, 0},
         log(b) - log((1 - b) * 2 / 3)},
        {"imp2imp from a group to its own", Kind::Move, 1, moves_ward(1), {2.5, 0.1, 0.2},
         "uuu", 1, false, {2, 12, 2, 2, 1, 2, 2, 0}, {4, 4, 4, 0}, log(1 - b) - log(b)},
        {"imp2imp between two groups", Kind::Move, 1,
         replaced(moves_ward(1), 7, importation(8, 5, 12, 1)), {8.5, 0.1, 0.9, 3.5}, "uuuu", 7,
         false, {5, 12, 8, 4, 1, 5, 8, 0}, {4, 4, 2, 0}, log(2) - log(1)},
        {"imp2imp drawing its own group proposes nothing", Kind::Move, 1, moves_ward(1),
         {2.5, 0.1, 0.9, 1.5}, "uuuu", 1, true, kSame, kKept, 0},

        // ---- the relabelling without a genetic model: imp2imp's draws and
        // ratio, with no variant coin
        {"a relabelling moves a founder to a group of one", Kind::Relabel, 3, moves_ward(3),
         {8.5, 0.9, 3.5}, "uuu", 7, false, {5, 12, 8, 4, 1, 5, 8, 0}, {4, 4, 2, 0},
         log(b) - log((1 - b) / 3)},
        {"a relabelling of an acquisition proposes nothing", Kind::Relabel, 3, moves_ward(3),
         {3.5}, "u", 2, true, kSame, kKept, 0},
        {"a relabelling of a leader that others joined proposes nothing", Kind::Relabel, 3,
         moves_ward(3), {1.5}, "u", 0, true, kSame, kKept, 0},

        // ---- acq2acq: log(C(newday) - [newday > coltime]) - log C(coltime)
        {"acq2acq to an earlier day", Kind::Move, 1, moves_ward(1), {3.5, 0.5, 2.5, 2.5}, "uuuu",
         2, false, {2, 11, 2, 1, 0, 2, 3, 0}, {4, 4, 3, 0}, log(2) - log(4)},

        // ---- additions: log p_rem(y) - log(n + 1) - log p_add(x) + log U + ...
        {"addimp joins a group holding two earlier importations", Kind::Add, 3, add_ward(3),
         {2.5, 0.1, 0.5, 1.5}, "uuuu", 3, false, {5, 12, 4, 1, 1, 5, 4, 1}, {4, 1, 2, 3},
         kind - log(3) - kind + log(2) - log(a) - log((1 - b) * 2 / 2)},
        {"addimp founds its own group", Kind::Add, 3, add_ward(3), {2.5, 0.1, 0.2}, "uuu", 3,
         false, {5, 12, 4, 4, 1, 5, 4, 1}, {4, 1, 3, 3}, -log(3) + log(2) - log(a) - log(b)},
        {"addimp under TD", Kind::Add, 2, add_ward(2), {2.5, 0.1, 0.9}, "uuu", 3, false,
         {5, 12, 4, 4, 1, 5, 4, 1}, {4, 1, 4, 3}, -log(3) + log(2) - log(a)},
        {"addimp with nothing added yet", Kind::Add, 2, add_ward(2, 0), {2.5, 0.1, 0.9}, "uuu", 3,
         false, {5, 12, 4, 4, 1, 5, 4, 1}, {4, 1, 4, 1},
         kind - log(1) - kind_unadded + log(2) - log(a)},
        {"addimp with nobody colonised", Kind::Add, 2,
         {{uncolonised(1, 1, 5), uncolonised(2, 2, 6)}, {}}, {2.5, 0.1, 0.9}, "uuu", 1, false,
         {2, 6, 2, 2, 1, 2, 2, 1}, {1, 0, 1, 1}, kind - log(1) - 0 + log(2) - log(a)},
        {"addacq from the fourth candidate", Kind::Add, 2, add_ward(2), {2.5, 0.5, 9.5, 4.5},
         "uuuu", 3, false, {5, 12, 6, 6, 0, 9, 4, 1}, {3, 2, 3, 3},
         -log(3) + log(2) + log(8) + log(4) - log(1 - a)},
        {"addacq on the first positive day", Kind::Add, 2, add_ward(2), {1.5, 0.5, 6.5, 1.5},
         "uuuu", 2, false, {2, 11, 1, 1, 0, 6, 3, 1}, {3, 2, 3, 3},
         -log(3) + log(2) + log(10) + log(3) - log(1 - a)},
        {"addacq after the first positive day is refused", Kind::Add, 2, add_ward(2),
         {1.5, 0.5, 8.5, 1.5}, "uuuu", 2, true, kSame, kKept, 0},

        // ---- removals: log p_add(y) - log(U + 1) - log p_rem(x) + log n + ...
        {"removeacq", Kind::Remove, 2, add_ward(2), {1.5}, "u", 4, false,
         {4, 12, 0, 0, 0, 0, 5, 0}, {3, 0, 3, 1},
         kind - log(3) - kind + log(2) + log(1 - a) - log(9) - log(3)},
        {"removeimp under TD", Kind::Remove, 2, add_ward(2), {2.5}, "u", 5, false,
         {6, 12, 0, 0, 0, 0, 6, 0}, {2, 1, 2, 1}, -log(3) + log(2) + log(a)},
        {"removeimp of a founder among earlier importations", Kind::Remove, 3, add_ward(3),
         {2.5}, "u", 5, false, {6, 12, 0, 0, 0, 0, 6, 0}, {2, 1, 1, 1},
         -log(3) + log(2) + log(a) + log(b)},
        {"removeimp of the last added colonisation", Kind::Remove, 2, add_ward(2, 1), {1.5}, "u",
         5, false, {6, 12, 0, 0, 0, 0, 6, 0}, {2, 1, 2, 0},
         kind_unadded - log(3) - kind + log(1) + log(a)},
        {"removeimp leaving nobody colonised", Kind::Remove, 2,
         {{added(importation(1, 1, 5)), uncolonised(2, 2, 6)}, {}}, {1.5}, "u", 0, false,
         {1, 5, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0}, 0 - log(2) - kind + log(1) + log(a)},
        {"removeimp of a leader that others joined proposes nothing", Kind::Remove, 3,
         replaced(add_ward(3), 3, importation(4, 7, 12, 6)), {2.5}, "u", 5, true, kSame, kKept,
         0},

        // ---- additions and removals under IS: the same draws, with the group
        // term of the importation (its reverse is a removal, not imp2imp).
        {"addimp under IS joins a group holding two earlier importations", Kind::Add, 1,
         add_ward(1), {2.5, 0.1, 0.5, 1.5}, "uuuu", 3, false, {5, 12, 4, 1, 1, 5, 4, 1},
         {4, 1, 2, 3}, kind - log(3) - kind + log(2) - log(a) - log((1 - b) * 2 / 2)},
        {"addimp under IS joins a group of one", Kind::Add, 1,
         replaced(add_ward(1), 1, importation(2, 3, 12)), {2.5, 0.1, 0.5, 2.5}, "uuuu", 3,
         false, {5, 12, 4, 2, 1, 5, 4, 1}, {4, 1, 3, 3},
         -log(3) + log(2) - log(a) - log((1 - b) / 2)},
        {"addimp under IS founds its own group by its coin", Kind::Add, 1, add_ward(1),
         {2.5, 0.1, 0.2}, "uuu", 3, false, {5, 12, 4, 4, 1, 5, 4, 1}, {4, 1, 3, 3},
         -log(3) + log(2) - log(a) - log(b)},
        {"addimp under IS with no earlier importation founds for sure", Kind::Add, 1,
         replaced(add_ward(1), 2, uncolonised(3, 1, 11)), {1.5, 0.1, 0.9}, "uuu", 2, false,
         {1, 11, 3, 3, 1, 1, 3, 1}, {4, 1, 3, 3}, -log(3) + log(2) - log(a) - log(1.0)},
        {"addimp under IS with nobody colonised", Kind::Add, 1,
         {{uncolonised(1, 1, 5), uncolonised(2, 2, 6)}, {}}, {2.5, 0.1, 0.2}, "uuu", 1, false,
         {2, 6, 2, 2, 1, 2, 2, 1}, {1, 0, 1, 1}, kind - log(1) - 0 + log(2) - log(a)},
        {"addacq under IS takes its source's group", Kind::Add, 1, add_ward(1),
         {2.5, 0.5, 9.5, 4.5}, "uuuu", 3, false, {5, 12, 6, 6, 0, 9, 4, 1}, {3, 2, 2, 3},
         -log(3) + log(2) + log(8) + log(4) - log(1 - a)},
        {"addacq under IS after the first positive day is refused", Kind::Add, 1, add_ward(1),
         {1.5, 0.5, 8.5, 1.5}, "uuuu", 2, true, kSame, kKept, 0},
        {"removeacq under IS", Kind::Remove, 1, add_ward(1), {1.5}, "u", 4, false,
         {4, 12, 0, 0, 0, 0, 5, 0}, {3, 0, 2, 1},
         kind - log(3) - kind + log(2) + log(1 - a) - log(9) - log(3)},
        {"removeimp under IS of a founder among earlier importations", Kind::Remove, 1,
         add_ward(1), {2.5}, "u", 5, false, {6, 12, 0, 0, 0, 0, 6, 0}, {2, 1, 1, 1},
         -log(3) + log(2) + log(a) + log(b)},
        {"removeimp under IS of an importation that joined a group of two", Kind::Remove, 1,
         replaced(add_ward(1), 5, added(importation(6, 6, 12, 1))), {2.5}, "u", 5, false,
         {6, 12, 0, 0, 0, 0, 6, 0}, {2, 1, 1, 1},
         -log(3) + log(2) + log(a) + log((1 - b) * 2 / 2)},
        {"removeimp under IS leaving nobody colonised", Kind::Remove, 1,
         {{added(importation(1, 1, 5)), uncolonised(2, 2, 6)}, {}}, {1.5}, "u", 0, false,
         {1, 5, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0}, 0 - log(2) - kind + log(1) + log(a)},
        {"removeimp under IS of a leader that others joined proposes nothing", Kind::Remove, 1,
         replaced(add_ward(1), 3, importation(4, 7, 12, 6)), {2.5}, "u", 5, true, kSame, kKept,
         0},
        {"removeacq under IS of somebody's source proposes nothing", Kind::Remove, 1,
         replaced(add_ward(1), 3, acquisition(4, 5, 12, 9, 5, 1)), {1.5}, "u", 4, true, kSame,
         kKept, 0},
    };
    return c;
}

void expect_counts(const Counters &got, const Counters &want) {
    EXPECT_EQ(got.n_imports, want.n_imports);
    EXPECT_EQ(got.n_acq, want.n_acq);
    EXPECT_EQ(got.n_groups, want.n_groups);
    EXPECT_EQ(got.n_added, want.n_added);
}

TEST(ExactRatios, EachProposalHasItsHandWorkedRatio) {
    for (const RatioCase &c : cases()) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder builder;
        builder.span = 12;
        builder.genmodel = c.genmodel;
        builder.augmode = 2;
        builder.records = c.ward.records;
        builder.results = fx::results_for(c.ward.records, builder.span);
        for (auto [row, day] : c.ward.positives)
            fx::set_result(builder.results, builder.span, row, day, 1);
        auto s = builder.build();
        s->settings.kernel = &velquor::exact_kernel();
        for (double d : c.draws) testhost::queue_runif({d});

        velquor::Proposal p = c.kind == Kind::Move      ? velquor::propose_move_exact(*s)
                              : c.kind == Kind::Add     ? velquor::propose_addition_exact(*s)
                              : c.kind == Kind::Relabel ? velquor::propose_relabel_exact(*s)
                                                        : velquor::propose_removal_exact(*s);

        EXPECT_EQ(testhost::draw_kinds(), c.kinds);
        EXPECT_FALSE(testhost::underflowed());
        EXPECT_EQ(testhost::console(), "");
        EXPECT_EQ(p.i, c.pos);
        for (size_t j = 0; j < s->cur.size(); ++j)
            if (c.nothing || static_cast<int>(j) != c.pos)
                EXPECT_TRUE(same(s->prop[j], s->cur[j])) << j << " " << show(s->prop[j]);
        if (c.nothing) {
            EXPECT_EQ(p.lpr, 0.0);
            expect_counts(p.counts, s->counts);
            continue;
        }
        EXPECT_TRUE(same(s->prop[c.pos], c.expected)) << show(s->prop[c.pos]);
        expect_counts(p.counts, c.counts);
        EXPECT_NEAR(p.lpr, c.lpr, 1e-12);
    }
}

}  // namespace
