// The check mode: each kind of fault it exists to catch, injected into a
// state it would otherwise pass, and a run it stops at the first bad step.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fixtures.h"
#include "likelihood/evaluator.h"
#include "proposal/kernel.h"
#include "sampler/check_mode.h"
#include "sampler/run_outcome.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

// A valid state of three patients, one of them added by the sampler.
std::unique_ptr<fx::OwnedState> valid_state(const velquor::Kernel &kernel) {
    fx::StateBuilder b;
    b.genmodel = 1;
    b.records = {importation(1, 1, 8), acquisition(2, 2, 8, 3, 1, 1), uncolonised(3, 1, 8),
                 importation(4, 2, 9)};
    b.records[3].added = 1;
    auto s = b.build();
    s->settings.kernel = &kernel;
    return s;
}

struct Fault {
    const char *name;
    std::function<void(velquor::RunState &)> inject;
    int level;
    const char *reference;  // what the check names, per kernel
    const char *exact;
};

TEST(CheckMode, EveryInjectedFaultIsNamed) {
    using velquor::RunState;
    const Fault faults[] = {
        {"a proposal left behind", [](RunState &s) { s.prop[1].coltime = 4; },
         velquor::kCheckInvariants,
         "record 2 (pid 2) differs between the accepted and the proposed state.",
         "record 2 (pid 2) differs between the accepted and the proposed state."},
        {"a counter that missed a move", [](RunState &s) { s.counts.n_acq += 1; },
         velquor::kCheckInvariants, "the counter n_acq is 2, a recount gives 1.",
         "the counter n_acq is 2, a recount gives 1."},
        {"a group counter that missed a relabelling", [](RunState &s) { s.counts.n_groups = 1; },
         velquor::kCheckInvariants, "the counter n_groups is 1, a recount gives 2.",
         "the counter n_groups is 1, a recount gives 2."},
        {"an importation moved off its admission day",
         [](RunState &s) { s.cur[3].coltime = s.prop[3].coltime = 3; }, velquor::kCheckInvariants,
         "record 4 (pid 4) is an importation colonised on day 3, not on admission (day 2).",
         "record 4 (pid 4) is an importation colonised on day 3"},
        {"an added colonisation not marked",
         [](RunState &s) { s.cur[3].added = s.prop[3].added = 0; s.counts.n_added = 0; },
         velquor::kCheckInvariants,
         "record 4 (pid 4) was not colonised at the start but is not marked added.",
         "record 4 (pid 4) was not colonised at the start but is not marked added."},
        // The reference moves can leave an acquisition outside its source's
        // group; only the exact kernel promises otherwise.  The evaluation
        // follows the state from here (as from a start in that form).
        {"an acquisition outside its source's group",
         [](RunState &s) {
             s.cur[1].group = s.prop[1].group = 4;
             s.eval.reset(new velquor::Evaluator(velquor::EvaluationPath::Incremental, s.data,
                                                 s.cur.data(), s.prop.data()));
         },
         velquor::kCheckInvariants,
         "", "patient 2 (pid 2) is in group 4, not in its source's group 1."},
        {"a record changed behind the incremental evaluation",
         [](RunState &s) { s.cur[1].coltime = s.prop[1].coltime = 4; }, velquor::kCheckEvaluation,
         "the incremental colonised populations and avoided days differ from a fresh count",
         "the incremental colonised populations and avoided days differ from a fresh count"},
        {"a stale log-likelihood", [](RunState &s) { s.ll_cur += 1e-6; },
         velquor::kCheckEvaluation, "the run's log-likelihood (against this evaluator) is",
         "the run's log-likelihood (against this evaluator) is"},
    };
    for (const velquor::Kernel *kernel : {&velquor::reference_kernel(), &velquor::exact_kernel()}) {
        for (const Fault &f : faults) {
            SCOPED_TRACE(std::string(kernel->name()) + ": " + f.name);
            testhost::reset();
            auto s = valid_state(*kernel);
            ASSERT_EQ(velquor::check_state(*s, velquor::kCheckEvaluation), "");
            f.inject(*s);
            const std::string expected =
                kernel == &velquor::reference_kernel() ? f.reference : f.exact;
            const std::string got = velquor::check_state(*s, velquor::kCheckEvaluation);
            if (expected.empty())
                EXPECT_EQ(got, "");
            else
                EXPECT_EQ(got.substr(0, expected.size()), expected) << got;
            // A check above the level asked for is not run.
            if (f.level > velquor::kCheckInvariants)
                EXPECT_EQ(velquor::check_state(*s, velquor::kCheckInvariants), "");
        }
    }
}

// The reference kernel runs a start in any form; the check mode stops it
// before the first trace line.
TEST(CheckMode, StopsTheRunNamingIterationStepAndRecord) {
    testhost::reset();
    testhost::use_generator(3);
    fx::Ward w;
    w.genmodel = 3;
    w.augmode = 1;
    w.n_aug = 2;
    w.n_iter = 5;
    augrec late = importation(2, 2, 8);
    late.coltime = 4;
    w.add(importation(1, 1, 8));
    w.add(late);
    velquor::g_check_level = velquor::kCheckInvariants;
    try {
        w.run();
        ADD_FAILURE() << "no error";
    } catch (const testhost::HostError &e) {
        EXPECT_EQ(e.message,
                  "velquor: check failed at iteration 1, after the parameter updates: record 2 "
                  "(pid 2) is an importation colonised on day 4, not on admission (day 2).");
    }
    velquor::g_check_level = velquor::kCheckOff;
    const velquor::RunOutcome &out = velquor::last_outcome();
    EXPECT_EQ(out.kind, velquor::OutcomeKind::Check);
    EXPECT_EQ(out.check_iteration, 1);
    EXPECT_EQ(out.check_step, 0);
    EXPECT_EQ(out.iterations, 0);
    EXPECT_TRUE(w.trace_lines().empty());
    EXPECT_EQ(testhost::rng_puts(), 1);
}

}  // namespace
