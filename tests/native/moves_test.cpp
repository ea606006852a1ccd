// Moves of an existing colonisation, driven by scripted draws.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "proposal/common/move_parts.h"
#include "proposal/reference/reference_kernel.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::same;
using fx::show;

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

// p1 founds group 1, p4 joined it; p2 caught it from p1, p5 from p2.
std::vector<augrec> ward() {
    return {importation(1, 1, 8), acquisition(2, 2, 9, 3, 1, 1), uncolonised(3, 1, 10),
            importation(4, 4, 10, 1), acquisition(5, 5, 10, 6, 2, 1)};
}

struct MoveCase {
    const char *name;
    int genmodel;
    std::vector<double> draws;
    const char *kinds;  // draws asked for
    int pos;            // the host
    augrec expected;    // its proposed record
    velquor::Counters counts;
    double lpr;
};

const double l73 = std::log(0.7 / 0.3);

std::vector<MoveCase> cases() {
    return {
        {"acq2imp under TD draws nothing more", 2, {2.5, 0.1}, "uu", 1,
         {2, 9, 2, 2, 1, 2, 2, 0}, {3, 1, 2, 0}, l73 - std::log(4)},
        {"acq2imp under IS founding its own group", 1, {2.5, 0.1, 0.2}, "uuu", 1,
         {2, 9, 2, 2, 1, 2, 2, 0}, {3, 1, 2, 0}, l73 - std::log(4) - std::log(0.4)},
        {"acq2imp under IS joining an earlier importation", 1, {2.5, 0.1, 0.5, 1.5}, "uuuu", 1,
         {2, 9, 2, 1, 1, 2, 2, 0}, {3, 1, 1, 0}, l73 - std::log(4) - (std::log(1) + std::log(0.6))},
        {"acq2imp without a genetic model ignores its coin", 3, {2.5, 0.1, 0.1, 1.5}, "uuuu", 1,
         {2, 9, 2, 1, 1, 2, 2, 0}, {3, 1, 1, 0}, l73 - std::log(4)},
        {"acq2acq to a later day", 2, {2.5, 0.5, 4.2, 2.7}, "uuuu", 1,
         {2, 9, 4, 1, 0, 4, 2, 0}, {2, 2, 1, 0}, std::log(2) - std::log(1)},
        {"acq2acq to an earlier day", 2, {4.5, 0.5, 5.5, 1.2}, "uuuu", 4,
         {5, 10, 1, 1, 0, 5, 5, 0}, {2, 2, 1, 0}, std::log(3) - std::log(3)},
        {"acq2acq on the same day with a new source", 2, {4.5, 0.5, 6.5, 1.2}, "uuuu", 4,
         {5, 10, 1, 1, 0, 6, 5, 0}, {2, 2, 1, 0}, 0.0},
        {"imp2acq is forced under TD", 2, {3.5, 0.1, 7.3, 3.1}, "uuuu", 3,
         {4, 10, 5, 1, 0, 7, 4, 0}, {1, 3, 1, 0},
         std::log(0.3) - std::log(0.7) + std::log(3) + std::log(7)},
        {"imp2imp founding its own group", 1, {3.5, 0.1, 0.2}, "uuu", 3,
         {4, 10, 4, 4, 1, 4, 4, 0}, {2, 2, 2, 0}, std::log(0.6) - std::log(0.4) - std::log(1)},
        {"imp2imp landing on its own group", 1, {3.5, 0.1, 0.9, 1.5}, "uuuu", 3,
         {4, 10, 4, 1, 1, 4, 4, 0}, {2, 2, 1, 0}, 0.0},
    };
}

TEST(Moves, EachVariantFollowsItsDrawsAndWritesItsRecord) {
    for (const MoveCase &c : cases()) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder b;
        b.genmodel = c.genmodel;
        b.records = ward();
        auto s = b.build();
        for (double d : c.draws) testhost::queue_runif({d});
        velquor::Proposal p = velquor::propose_move(*s);
        EXPECT_EQ(testhost::draw_kinds(), c.kinds);
        EXPECT_FALSE(testhost::underflowed());
        EXPECT_EQ(p.i, c.pos);
        EXPECT_TRUE(same(s->prop[c.pos], c.expected)) << show(s->prop[c.pos]);
        for (int j = 0; j < 5; ++j)
            if (j != c.pos) EXPECT_TRUE(same(s->prop[j], s->cur[j])) << j;
        EXPECT_EQ(p.counts.n_imports, c.counts.n_imports);
        EXPECT_EQ(p.counts.n_acq, c.counts.n_acq);
        EXPECT_EQ(p.counts.n_groups, c.counts.n_groups);
        EXPECT_EQ(p.counts.n_added, c.counts.n_added);
        EXPECT_NEAR(p.lpr, c.lpr, 1e-12);
        EXPECT_EQ(testhost::console(), "");
    }
}

// Draws that land on days nobody can be a source: the proposal equals the
// current state.
TEST(Moves, NoCandidateSourceProposesNothing) {
    struct Case {
        const char *name;
        std::vector<augrec> records;
        std::vector<double> draws;
    };
    const Case cases[] = {
        {"imp2acq with nobody else present",
         {importation(1, 2, 6), uncolonised(2, 1, 9)}, {1.5, 0.9, 4.5}},
        {"acq2acq to a day before any importation",
         {importation(1, 4, 9), acquisition(2, 1, 9, 6, 1, 1)}, {2.5, 0.9, 2.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder b;
        b.genmodel = 2;
        b.records = c.records;
        auto s = b.build();
        for (double d : c.draws) testhost::queue_runif({d});
        velquor::Proposal p = velquor::propose_move(*s);
        EXPECT_EQ(testhost::draw_kinds(), "uuu");
        for (size_t j = 0; j < c.records.size(); ++j) EXPECT_TRUE(same(s->prop[j], s->cur[j]));
        EXPECT_EQ(p.lpr, 0.0);
        EXPECT_EQ(p.counts.n_imports, s->counts.n_imports);
        EXPECT_EQ(p.counts.n_acq, s->counts.n_acq);
    }
}

TEST(Moves, WindowEndsAtFirstPositiveOrBeforeTheFirstOffspring) {
    fx::StateBuilder b;
    b.genmodel = 2;
    b.records = {importation(1, 2, 9), acquisition(2, 3, 9, 5, 1, 1),
                 acquisition(3, 4, 9, 8, 2, 1)};
    b.results = fx::results_for(b.records, b.span);
    fx::set_result(b.results, b.span, 0, 4, 1);  // p1 positive on day 4
    fx::set_result(b.results, b.span, 1, 3, 1);  // p2 positive on admission
    auto s = b.build();
    velquor::Window w1 = velquor::colonisation_window(*s, 0);
    EXPECT_EQ(w1.firstpos, 4);
    EXPECT_EQ(w1.maxday, 4);  // the offspring limit (4) and firstpos agree
    velquor::Window w2 = velquor::colonisation_window(*s, 1);
    EXPECT_EQ(w2.firstpos, 3);
    EXPECT_EQ(w2.maxday, 3);
    velquor::Window w3 = velquor::colonisation_window(*s, 2);
    EXPECT_EQ(w3.firstpos, 9);  // no positive: the discharge day
    EXPECT_EQ(w3.maxday, 9);
    // Offspring colonised before the host's admission: raised to adm.
    s->cur[1].coltime = 2;
    EXPECT_EQ(velquor::colonisation_window(*s, 0).maxday, 2);
}

TEST(Moves, HostNotFoundPrintsAndProposesNothing) {
    testhost::reset();
    fx::StateBuilder b;
    b.genmodel = 2;
    // An importation with coltime 0 counts as colonised but cannot be found.
    augrec odd = importation(1, 2, 6);
    odd.coltime = 0;
    b.records = {odd, uncolonised(2, 1, 9)};
    auto s = b.build();
    testhost::queue_runif({1.5});
    velquor::Proposal p = velquor::propose_move(*s);
    EXPECT_EQ(p.i, -1);
    EXPECT_EQ(testhost::draw_kinds(), "u");
    EXPECT_EQ(testhost::console(), "Error: 1th col host to move not found\n");
}

TEST(Moves, SourceNotFoundKeepsTheCurrentSource) {
    testhost::reset();
    fx::StateBuilder b;
    b.genmodel = 2;
    // Two records share pid 2: the census counts the other one, the scan
    // leaves it out.
    b.records = {importation(1, 1, 9), acquisition(2, 2, 9, 5, 1, 1), importation(2, 1, 9)};
    auto s = b.build();
    // host k=2 (position 1), acq2acq, newday 4, s = 2 of 2.
    testhost::queue_runif({2.5, 0.9, 4.5, 2.5});
    velquor::Proposal p = velquor::propose_move(*s);
    EXPECT_EQ(testhost::console(), "Error: 2th source for p2 not found (day 4, colpop 2)\n");
    EXPECT_EQ(s->prop[1].coltime, 4);
    EXPECT_EQ(s->prop[1].source, 1);
    EXPECT_NEAR(p.lpr, std::log(2) - std::log(2), 1e-12);
}

}  // namespace
