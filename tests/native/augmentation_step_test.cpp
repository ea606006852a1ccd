// The augmentation step: kind choice, group relabelling and acceptance.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "proposal/kernel.h"
#include "sampler/augmentation_step.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

constexpr double kAccept = 1e-300;  // log u far below any finite difference
constexpr double kReject = 0.999999999;

std::vector<int> groups(const std::vector<augrec> &arr) {
    std::vector<int> g;
    for (const augrec &r : arr) g.push_back(r.group);
    return g;
}

class StepTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

// imp2acq of the founder: the others are renamed after the first admitted
// of them, the earlier in array order on a tie.
TEST_F(StepTest, LostImportationRenamesGroupAfterFirstAdmitted) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.records = {importation(1, 1, 10), importation(2, 3, 10, 1), importation(3, 3, 10, 1),
                 importation(5, 1, 10)};
    auto s = b.build();
    // host p1, u1 >= 0.3: imp2acq; newday 1; the one candidate, p5.
    testhost::queue_runif({1.5, 0.9, 1.5, 1.5, kAccept});
    velquor::augmentation_step(*s);
    EXPECT_EQ(testhost::draw_kinds(), "uuuuu");
    EXPECT_EQ(s->cur[0].source, 5);
    EXPECT_EQ(groups(s->cur), (std::vector<int>{5, 2, 2, 5}));
    EXPECT_EQ(groups(s->prop), groups(s->cur));
    EXPECT_EQ(s->counts.n_imports, 3);
    EXPECT_EQ(s->counts.n_acq, 1);
}

TEST_F(StepTest, LostImportationKeepsLabelWhenRecordZeroCarriesTheNewLabel) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    // Record 0 already carries the label case A would give (2).
    b.records = {acquisition(9, 2, 10, 5, 2, 2), importation(1, 1, 10),
                 importation(2, 3, 10, 1), importation(5, 1, 10)};
    auto s = b.build();
    // host k=2 is p1 (position 1); imp2acq to day 1 from p5.
    testhost::queue_runif({2.5, 0.9, 1.5, 1.5, kAccept});
    velquor::augmentation_step(*s);
    EXPECT_EQ(groups(s->cur), (std::vector<int>{2, 5, 1, 5}));
}

TEST_F(StepTest, LostImportationThatWasAloneRelabelsNothing) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.records = {importation(1, 1, 10), acquisition(2, 2, 10, 4, 1, 1), importation(5, 1, 10)};
    auto s = b.build();
    // host p1 -> acquisition from p5; p2 keeps the stale label 1.
    testhost::queue_runif({1.5, 0.9, 1.5, 1.5, kAccept});
    velquor::augmentation_step(*s);
    EXPECT_EQ(groups(s->cur), (std::vector<int>{5, 1, 5}));
}

TEST_F(StepTest, RemovedImportationHandsItsGroupToTheNextAdmitted) {
    fx::StateBuilder b;
    b.genmodel = 2;
    b.augmode = 2;
    augrec founder = importation(1, 1, 10);
    founder.added = 1;
    b.records = {founder, importation(2, 4, 10, 1), importation(3, 3, 10, 1), uncolonised(4, 1, 9)};
    auto s = b.build();
    ASSERT_EQ(s->counts.n_added, 1);
    // u0 in [2, 3): removal; k = 1.
    testhost::queue_runif({2.5, 1.5, kAccept});
    s->lpr = 0;
    velquor::augmentation_step(*s);
    EXPECT_EQ(testhost::draw_kinds(), "uuu");
    EXPECT_EQ(testhost::draws()[0].b, 3.0);
    EXPECT_EQ(groups(s->cur), (std::vector<int>{0, 3, 3, 0}));
    EXPECT_EQ(s->counts.n_added, 0);
    EXPECT_EQ(s->counts.n_imports, 2);
}

TEST_F(StepTest, NewGroupIsCarriedDownTheChainOfDescendants) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.records = {importation(1, 1, 10), acquisition(2, 1, 10, 2, 1, 1),
                 acquisition(3, 1, 10, 4, 2, 1), acquisition(4, 1, 10, 3, 1, 1),
                 acquisition(5, 1, 10, 6, 3, 1)};
    auto s = b.build();
    // host k=2 is p2: acq2imp founding its own group.
    testhost::queue_runif({2.5, 0.1, 0.1, kAccept});
    velquor::augmentation_step(*s);
    EXPECT_EQ(groups(s->cur), (std::vector<int>{1, 2, 2, 1, 2}));
}

TEST_F(StepTest, RejectionRestoresTheProposedArray) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.records = {importation(1, 1, 10), acquisition(2, 1, 10, 2, 1, 1),
                 acquisition(3, 1, 10, 4, 2, 1)};
    auto s = b.build();
    auto before = s->cur;
    velquor::Counters counts = s->counts;
    s->ll_cur = 1e6;  // no proposal can beat it
    double ll = s->ll_cur;
    testhost::queue_runif({2.5, 0.1, 0.1, kReject});
    velquor::augmentation_step(*s);
    EXPECT_EQ(groups(s->cur), groups(before));
    EXPECT_EQ(groups(s->prop), groups(before));
    EXPECT_EQ(s->cur[1].imported, 0);
    EXPECT_EQ(s->prop[1].imported, 0);
    EXPECT_EQ(s->counts.n_imports, counts.n_imports);
    EXPECT_EQ(s->ll_cur, ll);
}

struct KindCase {
    const char *name;
    int genmodel, augmode, n_added;
    bool colonised;
    double first_draw;  // 0: none; else the upper bound of u0 (or of the regrouping coin)
    const velquor::Kernel &(*kernel)() = velquor::reference_kernel;
};

TEST_F(StepTest, KindDrawDependsOnModeModelAndAddedCount) {
    const double w = velquor::kExactMoveWeight;
    const KindCase cases[] = {
        {"moves only", 2, 1, 0, true, 0},
        {"IS", 1, 2, 0, true, 0},
        {"nothing added", 2, 2, 0, true, 2},
        {"something added", 2, 2, 1, true, 3},
        // The exact kernel adds and removes under IS too, and weighs a move
        // as kExactMoveWeight kinds.
        {"exact kernel, IS", 1, 2, 0, true, w + 1, velquor::exact_kernel},
        {"exact kernel, IS, something added", 1, 2, 1, true, w + 2, velquor::exact_kernel},
        {"exact kernel, TD, something added", 2, 2, 1, true, w + 2, velquor::exact_kernel},
        // Without a kind draw its move first tosses the regrouping coin.
        {"exact kernel, IS, moves only", 1, 1, 1, true, 1, velquor::exact_kernel},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        testhost::use_generator(3);
        fx::StateBuilder b;
        b.genmodel = c.genmodel;
        b.augmode = c.augmode;
        augrec extra = importation(3, 2, 10);
        extra.added = c.n_added;
        b.records = {importation(1, 1, 10), acquisition(2, 1, 10, 2, 1, 1), extra,
                     uncolonised(4, 1, 10)};
        auto s = b.build();
        s->settings.kernel = &c.kernel();
        velquor::augmentation_step(*s);
        const auto &d = testhost::draws();
        if (c.first_draw == 0) {
            EXPECT_EQ(d[0].a, 1.0);  // the move's host draw comes first
        } else {
            EXPECT_EQ(d[0].a, 0.0);
            EXPECT_EQ(d[0].b, c.first_draw);
        }
    }
}

TEST_F(StepTest, NobodyColonisedTurnsTheMoveIntoAnAddition) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.augmode = 1;
    b.records = {uncolonised(1, 1, 10), uncolonised(2, 1, 10)};
    auto s = b.build();
    // k = 2 of 2 free, u1 < 0.3: addimp (its own group), then acceptance.
    testhost::queue_runif({2.5, 0.1, 0.1, kAccept});
    velquor::augmentation_step(*s);
    EXPECT_EQ(testhost::draw_kinds(), "uuuu");
    EXPECT_EQ(s->cur[1].imported, 1);
    EXPECT_EQ(s->cur[1].added, 1);
    EXPECT_EQ(s->counts.n_added, 1);
}

TEST_F(StepTest, FailedPatientSearchStillMakesTheAcceptanceDraw) {
    fx::StateBuilder b;
    b.genmodel = 2;
    b.augmode = 2;
    b.records = {importation(1, 1, 10), acquisition(2, 1, 10, 2, 1, 1)};
    auto s = b.build();
    auto before = s->cur;
    // u0 in [1, 2): addition, but everybody is colonised.
    testhost::queue_runif({1.5, kAccept});
    velquor::augmentation_step(*s);
    EXPECT_EQ(testhost::draw_kinds(), "uu");
    EXPECT_EQ(testhost::console(), "Error: 1th col host to move not found\n");
    EXPECT_EQ(groups(s->cur), groups(before));
    EXPECT_EQ(s->counts.n_added, 0);
}

}  // namespace
