// Additions and removals of colonisations, driven by scripted draws.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "proposal/reference/reference_kernel.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::same;
using fx::show;

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

// p3 and p6 are free; p6 is admitted after two importations.
std::vector<augrec> ward() {
    // The three colonised patients share group 1, so every addition starts from two importations,
    // one acquisition and one group. The free patients sit at positions 2 and 4. p3 is admitted on
    // day 1, the same day as p1, so no importation is strictly earlier; p6, admitted on day 6, has
    // two, p1 and p4.
    return {importation(1, 1, 8),       acquisition(2, 2, 9, 3, 1, 1), uncolonised(3, 1, 10),
            importation(4, 4, 10, 1), uncolonised(6, 6, 10)};
}

// One scripted addition and its outcome. The draws are handed out in order and kinds holds one u
// for each uniform taken, so a draw too many or too few fails the case. pos is an index into the
// records, not a patient number.
struct AddCase {
    const char *name;
    int genmodel;
    std::vector<double> draws;
    const char *kinds;
    int pos;
    augrec expected;
    velquor::Counters counts;
    double lpr;  // allneg = 2, n_added = 0
};

std::vector<AddCase> cases() {
    const double la = std::log(0.3);
    // In the acquisition case p3 can be colonised on days 1 to 10, hence log 10. The draw 4.5
    // gives day 4, when p1, p2 and p4 are colonised, hence log 3; 2.5 then takes the second of
    // them, p2, whose group 1 is passed on.
    return {
        {"addimp founding its own group", 2, {1.5, 0.1, 0.2}, "uuu", 2,
         {1, 10, 3, 3, 1, 1, 3, 1}, {3, 1, 2, 1}, std::log(2) - std::log(1) - la},
        {"addimp under TD founds its own group whatever its coin", 2, {2.5, 0.1, 0.9}, "uuu", 4,
         {6, 10, 6, 6, 1, 6, 6, 1}, {3, 1, 2, 1}, std::log(2) - std::log(1) - la},
        {"addimp joining the second earlier importation", 3, {2.5, 0.1, 0.9, 2.5}, "uuuu", 4,
         {6, 10, 6, 1, 1, 6, 6, 1}, {3, 1, 1, 1}, std::log(2) - std::log(1) - la},
        {"addimp with no earlier importation founds its group", 3, {1.5, 0.1, 0.9}, "uuu", 2,
         {1, 10, 3, 3, 1, 1, 3, 1}, {3, 1, 2, 1}, std::log(2) - std::log(1) - la},
        {"addimp under IS joins with its O - 1 term", 1, {2.5, 0.1, 0.9, 1.5}, "uuuu", 4,
         {6, 10, 6, 1, 1, 6, 6, 1}, {3, 1, 1, 1},
         std::log(2) - std::log(1) - la + std::log(2 - 1) - std::log(0.6)},
        {"addacq from the second candidate", 2, {1.5, 0.5, 4.5, 2.5}, "uuuu", 2,
         {1, 10, 2, 1, 0, 4, 3, 1}, {2, 2, 1, 1},
         std::log(2) + std::log(10) + std::log(3) - std::log(0.7) - std::log(1)},
    };
}

TEST(Additions, EachVariantFollowsItsDrawsAndWritesItsRecord) {
    for (const AddCase &c : cases()) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder b;
        b.genmodel = c.genmodel;
        b.records = ward();
        auto s = b.build();
        // The expected lpr values are worked out with log 2 for the two free patients, so they
        // hold only while allneg is 2.
        ASSERT_EQ(allneg, 2);
        for (double d : c.draws) testhost::queue_runif({d});
        velquor::Proposal p = velquor::propose_addition(*s);
        EXPECT_EQ(testhost::draw_kinds(), c.kinds);
        EXPECT_EQ(p.i, c.pos);
        // Indexed by the expected position rather than p.i, which is -1 after a failed search and
        // would fall outside the array.
        EXPECT_TRUE(same(s->prop[c.pos], c.expected));
        EXPECT_EQ(p.counts.n_imports, c.counts.n_imports);
        EXPECT_EQ(p.counts.n_acq, c.counts.n_acq);
        EXPECT_EQ(p.counts.n_groups, c.counts.n_groups);
        EXPECT_EQ(p.counts.n_added, c.counts.n_added);
        EXPECT_NEAR(p.lpr, c.lpr, 1e-12);
        EXPECT_EQ(testhost::console(), "");
    }
}

TEST(Additions, AcquisitionOnADayWithNobodyToCatchItFromProposesNothing) {
    testhost::reset();
    fx::StateBuilder b;
    b.records = ward();
    // p6, addacq, day 10: p4 is there, so use p3 on day 1 before anyone
    // is colonised but p1 (an importation on day 1 counts): pick a ward
    // where day 1 is empty instead.
    b.records[0] = importation(1, 2, 8);
    auto s = b.build();
    // 1.5 picks p3, 0.5 is not below 0.3 and so asks for an acquisition, and 1.5 lands on day 1.
    // With no candidate there, no fourth draw is made for a source.
    testhost::queue_runif({1.5, 0.5, 1.5});
    velquor::Proposal p = velquor::propose_addition(*s);
    EXPECT_EQ(testhost::draw_kinds(), "uuu");
    EXPECT_TRUE(same(s->prop[2], s->cur[2]));
    EXPECT_EQ(p.lpr, 0.0);
    EXPECT_EQ(p.counts.n_added, 0);
}

TEST(Additions, EveryPatientColonisedPrintsAndDrawsNothingMore) {
    testhost::reset();
    fx::StateBuilder b;
    b.records = {importation(1, 1, 8), acquisition(2, 2, 9, 3, 1, 1)};
    auto s = b.build();
    // No draw is queued: with nobody free both bounds of the pick are 1, so k is 1 without using
    // the generator and the search runs off the end.
    velquor::Proposal p = velquor::propose_addition(*s);
    EXPECT_EQ(p.i, -1);
    EXPECT_EQ(testhost::draw_kinds(), "");  // runif(1, 1) draws nothing
    EXPECT_EQ(testhost::console(), "Error: 1th col host to move not found\n");
}

TEST(Removals, RemovesAnAddedColonisationOrNothingWhenItIsASource) {
    struct Case {
        const char *name;
        bool is_source;
        bool imported;
    };
    for (Case c : {Case{"added acquisition", false, false}, Case{"added importation", false, true},
                   Case{"added source of another patient", true, true}}) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::StateBuilder b;
        b.genmodel = 2;
        // The importation founds group 3, so that case starts with two groups, while the
        // acquisition shares group 1 with p1. Either way one group must be left after the removal.
        augrec added = c.imported ? importation(3, 1, 10) : acquisition(3, 1, 10, 2, 1, 1);
        added.added = 1;
        // p2's source decides the outcome: when it is p3, clearing p3 would leave p2 infected by a
        // patient who is not colonised.
        b.records = {importation(1, 1, 8), acquisition(2, 2, 9, 3, c.is_source ? 3 : 1, 1), added,
                     uncolonised(4, 1, 10)};
        auto s = b.build();
        ASSERT_EQ(s->counts.n_added, 1);
        // p3 is the one added record, so 1.5 picks it. The draw is used up even when the removal
        // is then turned down.
        testhost::queue_runif({1.5});
        velquor::Proposal p = velquor::propose_removal(*s);
        EXPECT_EQ(testhost::draw_kinds(), "u");
        EXPECT_EQ(p.i, 2);
        if (c.is_source) {
            EXPECT_TRUE(same(s->prop[2], s->cur[2]));
            EXPECT_EQ(p.lpr, 0.0);
            EXPECT_EQ(p.counts.n_added, 1);
            continue;
        }
        // Only the stay and the patient number survive; source, group, imported, coltime and added
        // all go back to 0, as in a patient never colonised.
        EXPECT_TRUE(same(s->prop[2], augrec{1, 10, 0, 0, 0, 0, 3, 0}));
        EXPECT_EQ(p.counts.n_added, 0);
        EXPECT_EQ(p.counts.n_imports, s->counts.n_imports - (c.imported ? 1 : 0));
        EXPECT_EQ(p.counts.n_acq, s->counts.n_acq - (c.imported ? 0 : 1));
        EXPECT_EQ(p.counts.n_groups, 1);
        // allneg = 2, n = 1: the last term is log(allneg - n - 1) = log 0.
        EXPECT_TRUE(std::isinf(p.lpr) && p.lpr > 0);
    }
}

TEST(Removals, PatientToRemoveNotFound) {
    testhost::reset();
    fx::StateBuilder b;
    b.records = {importation(1, 1, 8), uncolonised(2, 1, 10)};
    auto s = b.build();
    // Set after the build, which counts the added records itself. The pick then asks for a first
    // added record that no patient can supply.
    s->counts.n_added = 1;  // disagrees with the records
    testhost::queue_runif({1.5});
    velquor::Proposal p = velquor::propose_removal(*s);
    EXPECT_EQ(p.i, -1);
    EXPECT_EQ(testhost::console(), "Error (remove): 1th col host to remove not found\n");
}

}  // namespace
