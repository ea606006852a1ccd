// The incremental evaluation and the literal one give the same run, draw for
// draw, line for line.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "likelihood/evaluator.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

// A ward with importations, acquisitions from them, free patients,
// screening results and sequences.
fx::Ward random_ward(unsigned seed, int genmodel, int augmode) {
    // The generator's raw output is fixed by the standard, unlike that of the library's
    // distributions, so a seed gives the same ward on every platform.
    std::mt19937 rng(seed);
    fx::Ward w;
    w.span = 40;
    w.genmodel = genmodel;
    w.augmode = augmode;
    w.n_aug = 20;
    w.print_exp = 1;
    const int n = 30;
    std::vector<augrec> recs;
    for (int p = 1; p <= n; ++p) {
        int adm = 1 + static_cast<int>(rng() % 30);
        // At most 30 + 2 + 7 = 39, so stays end within the span of 40.
        int dis = std::min(w.span, adm + 2 + static_cast<int>(rng() % 8));
        int kind = static_cast<int>(rng() % 3);
        // The first patient is always an importation, since there is nobody yet to catch it from.
        if (kind == 0 || recs.empty()) {
            recs.push_back(fx::importation(p, adm, dis));
        } else if (kind == 1) {
            // caught from somebody colonised and present on the day
            augrec r = fx::uncolonised(p, adm, dis);
            // Takes the first earlier patient who fits; without one, r stays uncolonised. A source
            // colonised on day 5 and present to day 12 gives a patient staying days 3 to 8 the
            // colonisation day max(3, 6) = 6.
            for (const augrec &q : recs) {
                if (q.coltime > 0 && q.coltime < dis && q.dis >= std::max(adm, q.coltime + 1)) {
                    int day = std::max(adm, q.coltime + 1);
                    r = fx::acquisition(p, adm, dis, day, q.pid, q.group);
                    break;
                }
            }
            recs.push_back(r);
        } else {
            recs.push_back(fx::uncolonised(p, adm, dis));
        }
    }
    for (const augrec &r : recs) w.add(r);
    for (const augrec &r : recs) {
        if (r.coltime > 0)
            for (int d = r.coltime; d <= r.dis; ++d)
                if (rng() % 3 == 0) w.set_result(r.pid, d, rng() % 4 == 0 ? 0 : 1);
        if (rng() % 2 == 0 && r.coltime > 0) w.seq_pid.push_back(r.pid);
    }
    const int s = static_cast<int>(w.seq_pid.size());
    w.distance.assign(s * s, 0);
    // Fills both halves alike, leaving the diagonal at 0.
    for (int j = 0; j < s; ++j)
        for (int k = 0; k < j; ++k)
            w.distance[j * s + k] = w.distance[k * s + j] = static_cast<int>(rng() % 30);
    return w;
}

struct Outcome {
    std::string trace, console;
    std::vector<double> stepsd;
};

// The ward is taken by value, so both runs start from the same step sizes even though a run tunes
// them.
Outcome run(fx::Ward w, bool literal) {
    testhost::reset();
    testhost::use_generator(2024);
    velquor::g_literal_evaluation = literal;
    w.run();
    // The switch is global; later tests expect it off.
    velquor::g_literal_evaluation = false;
    return Outcome{fx::file_text(w.trace_path()), testhost::console(), w.stepsd};
}

TEST(EvaluationPaths, SameTraceAndConsoleOnTheSameDraws) {
    struct Case {
        int genmodel, augmode;
    };
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{2, 1}}) {
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "genmodel " << c.genmodel << " augmode "
                                            << c.augmode << " seed " << seed);
            fx::Ward w = random_ward(seed, c.genmodel, c.augmode);
            // Both runs share one trace path, so their file lines on the console match; run()
            // reads the file before the next run replaces it.
            w.prefix = fx::temp_dir();
            w.n_iter = 300;
            Outcome fast = run(w, false);
            Outcome literal = run(w, true);
            EXPECT_EQ(fast.trace, literal.trace);
            EXPECT_EQ(fast.console, literal.console);
            // Compared exactly, without a tolerance.
            EXPECT_EQ(fast.stepsd, literal.stepsd);
            // Two empty traces would also be equal, so this rules that out.
            EXPECT_GT(fast.trace.size(), 0u);
        }
    }
}

}  // namespace
