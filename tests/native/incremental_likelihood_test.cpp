// The counts the sampler keeps for its current state, after long random
// sequences of steps (accepted and rejected, both kernels, every genetic
// model, both augmentation modes, and wards with repeated pids, sequences
// of unknown patients, extreme distances and results that warn), equal the
// counts of the same state counted afresh; the likelihood they give is the
// same double as the fresh one, and its console lines are the literal ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <random>
#include <stdexcept>

#include "fixtures.h"
#include "likelihood/group_slots.h"
#include "likelihood/incremental_likelihood.h"
#include "proposal/kernel.h"
#include "sampler/augmentation_step.h"
#include "sampler/check_mode.h"
#include "sampler/parameter_updates.h"
#include "sampler_fixture.h"
#include "test_host.h"
#include "ward/rank_search.h"

namespace {

using velquor::IncrementalLikelihood;

enum class Quirk { None, RepeatedPids, UnknownSequences };

struct Case {
    int genmodel, augmode;
    bool exact;
    Quirk quirk;
};

std::string describe(const Case &c) {
    const char *q = c.quirk == Quirk::None ? "plain"
                    : c.quirk == Quirk::RepeatedPids ? "repeated pids"
                                                      : "unknown sequences";
    return "genmodel " + std::to_string(c.genmodel) + ", augmode " + std::to_string(c.augmode) +
           (c.exact ? ", exact, " : ", reference, ") + q;
}

// A ward of importations, acquisitions from somebody colonised and present,
// free patients, results and sequences; the quirks bend it as their names say.
fx::StateBuilder random_ward(unsigned seed, const Case &c) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
    fx::StateBuilder b;
    b.span = 30;
    b.genmodel = c.genmodel;
    b.augmode = c.augmode;
    std::vector<augrec> &recs = b.records;
    for (int p = 1; p <= 24; ++p) {
        const int adm = in(1, 24);
        const int dis = std::min(b.span, adm + in(1, 7));
        const int kind = in(0, 2);
        augrec r = fx::uncolonised(p, adm, dis);
        if (kind == 0 || recs.empty()) {
            r = fx::importation(p, adm, dis);
        } else if (kind == 1) {
            for (const augrec &q : recs) {
                const int day = std::max(adm, q.coltime + 1);
                if (q.coltime > 0 && day <= std::min(dis, q.dis)) {
                    r = fx::acquisition(p, adm, dis, day, q.pid, q.group);
                    break;
                }
            }
        }
        recs.push_back(r);
    }
    if (c.quirk == Quirk::RepeatedPids) {
        recs[9].pid = recs[3].pid;
        recs[17].pid = recs[12].pid;
        // and an importation colonised the day before its admission
        for (augrec &r : recs)
            if (r.imported == 1 && r.adm > 1) {
                r.coltime = r.adm - 1;
                break;
            }
    }
    b.results = fx::results_for(recs, b.span, -1);
    for (size_t row = 0; row < recs.size(); ++row) {
        const augrec &r = recs[row];
        for (int d = r.adm; d <= r.dis; ++d)
            if (rng() % 3 == 0)
                fx::set_result(b.results, b.span, static_cast<int>(row), d,
                               r.coltime > 0 && d >= r.coltime && rng() % 4 != 0 ? 1 : 0);
    }
    for (const augrec &r : recs)
        if (r.coltime > 0 && rng() % 2 == 0) {
            b.seq_pid.push_back(r.pid);
            if (rng() % 3 == 0) b.seq_pid.push_back(r.pid);
        }
    if (c.quirk == Quirk::UnknownSequences) {
        // Patients with no record, early and late in the sequence order,
        // patients never colonised, results that warn and an extreme distance.
        b.seq_pid.insert(b.seq_pid.begin() + 1, 999);
        b.seq_pid.push_back(998);
        int free_sequenced = 0;
        for (const augrec &r : recs)
            if (r.coltime == 0 && free_sequenced++ < 3)
                b.seq_pid.insert(b.seq_pid.begin() + 2 * free_sequenced, r.pid);
        for (size_t row = 0; row < recs.size(); row += 4)
            fx::set_result(b.results, b.span, static_cast<int>(row), recs[row].dis, 2);
    }
    const size_t S = b.seq_pid.size();
    b.distance.assign(S * S, 0);
    for (size_t j = 0; j < S; ++j)
        for (size_t k = 0; k < j; ++k)
            b.distance[j * S + k] = b.distance[k * S + j] = in(0, 30);
    if (c.quirk == Quirk::UnknownSequences && S > 4) {
        b.distance[4 * S + 1] = 10001;
        b.distance[3 * S + 2] = 40000;  // past 16 bits: the counts keep 32-bit distances
    }
    return b;
}

// The log-likelihood of s.cur by the sampler's evaluator, with the console
// lines it printed.
struct Evaluation {
    double ll;
    std::string console;
};

template <class F>
Evaluation evaluate(F f) {
    testhost::clear_console();
    Evaluation e{f(), testhost::console()};
    testhost::clear_console();
    return e;
}

bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool close_to(double a, double b) {
    if (std::isnan(a) || std::isnan(b) || std::isinf(a) || std::isinf(b)) return same_double(a, b);
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

void expect_matches_fresh_count(fx::OwnedState &s) {
    const velquor::IncrementalLikelihood *kept = s.eval->incremental();
    ASSERT_NE(kept, nullptr);
    const velquor::StudyData &d = s.data;
    IncrementalLikelihood fresh(s.cur.data(), s.prop.data(), d.results, d.distance, d.seq_pid,
                                d.genmodel);
    ASSERT_TRUE(kept->counts() == fresh.counts());

    const Evaluation mine = evaluate(
        [&] { return s.eval->loglikelihood(s.params, s.cur.data(), s.counts.n_imports); });
    const Evaluation again =
        evaluate([&] { return fresh.loglikelihood(s.params, s.counts.n_imports); });
    const Evaluation literal = evaluate([&] {
        return loglikelihood(s.params, s.cur.data(), d.distance, d.seq_pid, d.results,
                             s.counts.n_imports, d.genmodel);
    });
    EXPECT_TRUE(same_double(mine.ll, again.ll)) << mine.ll << " " << again.ll;

    // The census and network queries the proposals ask of the current
    // state, answered from the kept counts and by scanning the records.
    const augrec *cur = s.cur.data();
    const int n = num_patients;
    const velquor::StateQueries &q = s.queries();
    std::vector<int> indexed, counted;
    for (int d = -1; d <= studyspan + 1; ++d) {
        indexed.push_back(q.col_pop(cur, d));
        counted.push_back(col_pop(cur, d));
        indexed.push_back(q.out_pop(cur, d));
        counted.push_back(out_pop(cur, d));
    }
    for (const augrec &r : s.cur) {
        indexed.push_back(q.offspring_limit(cur, r.pid));
        counted.push_back(offspringlimit(cur, r.pid));
    }
    for (int d = 0; d <= studyspan + 1; d += 3)
        for (int j = 0; j < n; j += 5)
            for (int k = 1; k <= 4; ++k) {
                const int pid = s.cur[static_cast<size_t>(j)].pid;
                indexed.push_back(q.nth_source(cur, pid, d, k));
                counted.push_back(velquor::nth_source(cur, n, pid, d, k));
            }
    for (int k = 0; k <= n + 1; ++k) {
        indexed.push_back(q.nth_colonised(cur, k));
        counted.push_back(velquor::nth_colonised(cur, n, k));
        indexed.push_back(q.nth_uncolonised(cur, k));
        counted.push_back(velquor::nth_uncolonised(cur, n, k));
        indexed.push_back(q.nth_added(cur, k));
        counted.push_back(velquor::nth_added(cur, n, k));
    }
    for (int d = -1; d <= studyspan + 2; ++d)
        for (int g = 0; g <= n + 1; ++g) {
            indexed.push_back(q.nth_earlier_importation(cur, d, g));
            counted.push_back(velquor::nth_earlier_importation(cur, n, d, g));
        }
    for (int h = 0; h < n; ++h)
        for (int g : {s.cur[static_cast<size_t>(h)].pid, s.cur[static_cast<size_t>(h)].group, 0})
            for (int d : {s.cur[static_cast<size_t>(h)].adm, studyspan + 1}) {
                indexed.push_back(q.importations_in_group_before(cur, g, d, h));
                int carrying = 0;
                for (int j = 0; j < n; ++j)
                    carrying += j != h && cur[j].imported == 1 && cur[j].adm < d && cur[j].group == g;
                counted.push_back(carrying);
            }
    for (int h = 0; h < n; ++h) {
        indexed.push_back(q.tot_groups(cur));
        counted.push_back(tot_groups(cur));
        for (int g : {s.cur[static_cast<size_t>(h)].pid, s.cur[static_cast<size_t>(h)].group}) {
            indexed.push_back(q.others_carry(cur, h, g));
            bool others = false;
            for (int j = 0; j < n; ++j)
                others = others || (j != h && cur[j].imported == 1 && cur[j].group == g);
            counted.push_back(others);
        }
    }
    EXPECT_EQ(indexed, counted);
    EXPECT_TRUE(close_to(mine.ll, literal.ll)) << mine.ll << " " << literal.ll;
    EXPECT_EQ(mine.console, literal.console);

    EXPECT_EQ(again.console, literal.console);
}

TEST(IncrementalLikelihood, CountsAfterRandomStepsEqualAFreshCount) {
    std::vector<Case> cases;
    for (bool kernel : {false, true})
        for (Quirk quirk : {Quirk::None, Quirk::RepeatedPids, Quirk::UnknownSequences}) {
            // The exact kernel refuses a start with repeated pids: its group
            // labels need one record per pid.
            if (kernel && quirk == Quirk::RepeatedPids) continue;
            for (int genmodel : {1, 2, 3})
                for (int augmode : {1, 2}) cases.push_back(Case{genmodel, augmode, kernel, quirk});
        }

    for (const Case &c : cases) {
        for (unsigned seed : {3u, 4u}) {
            SCOPED_TRACE(describe(c) + ", seed " + std::to_string(seed));
            testhost::reset();
            testhost::use_generator(seed);
            fx::StateBuilder b = random_ward(seed, c);
            auto s = b.build();
            s->settings.kernel = c.exact ? &velquor::exact_kernel() : &velquor::reference_kernel();
            s->settings.n_aug = 15;
            int accepted = 0, rejected = 0;
            for (int it = 0; it < 30 && !HasFatalFailure(); ++it) {
                velquor::update_parameters(*s);
                for (int step = 0; step < s->settings.n_aug; ++step) {
                    const double before = s->ll_cur;
                    const std::vector<augrec> was = s->cur;
                    velquor::augmentation_step(*s);
                    // What the check mode asks of the evaluation after every
                    // step: the kept counts against a fresh count, the
                    // likelihood against the literal one.
                    ASSERT_EQ(s->eval->check_against_literal(s->params, s->cur.data(),
                                                             s->counts.n_imports, s->ll_cur),
                              "");
                    bool moved = false;
                    for (size_t j = 0; j < was.size(); ++j) moved |= !fx::same(was[j], s->cur[j]);
                    if (moved || !same_double(before, s->ll_cur)) ++accepted; else ++rejected;
                }
                testhost::clear_console();
                expect_matches_fresh_count(*s);
            }
            EXPECT_GT(accepted, 0);
            EXPECT_GT(rejected, 0);
        }
    }
}

}  // namespace

namespace {

// Records the sampler never writes but a caller may hand in: an acquisition
// without a day, one colonised after its discharge, an importation before
// the study, a record whose only field is its source.
TEST(DayCensus, OddRecordsComeAndGoExactlyAndUndoPutsThemBack) {
    const std::vector<augrec> start = {
        fx::importation(1, 1, 9),          fx::acquisition(2, 2, 8, 4, 1, 1),
        fx::uncolonised(3, 1, 10),         fx::acquisition(4, 3, 6, 0, 1, 1),
        fx::acquisition(5, 2, 5, 7, 1, 1), fx::uncolonised(6, 4, 4)};
    std::vector<augrec> later = start;
    later[0].coltime = -3;                              // before the window
    later[2] = fx::acquisition(3, 1, 10, 1, 2, 1);     // colonised on admission
    later[3].coltime = 5;
    later[5].source = 6;                                // an acquisition with no day
    const int span = 10;
    const velquor::DayCensus::Counts before = velquor::DayCensus(start.data(), 6, span).counts();
    const velquor::DayCensus::Counts after = velquor::DayCensus(later.data(), 6, span).counts();
    EXPECT_FALSE(velquor::DayCensus(later.data(), 6, span).complete());

    for (bool replace : {false, true})
        for (unsigned seed : {1u, 2u, 3u}) {
            std::vector<int> order = {0, 1, 2, 3, 4, 5};
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
            velquor::DayCensus c(start.data(), 6, span);
            c.open();
            for (int i : order) {
                const augrec &was = start[static_cast<size_t>(i)], &now = later[static_cast<size_t>(i)];
                if (replace) {
                    c.replace(was, now);
                } else {
                    c.remove(was);
                    c.add(now);
                }
            }
            EXPECT_TRUE(c.counts() == after);
            c.undo();
            EXPECT_TRUE(c.counts() == before);
            EXPECT_TRUE(c.complete());
        }
}

// replace() touches only the days that differ between a record's two
// versions; the counts must still be those of the new state counted afresh,
// whichever way the colonised, at-risk and acquisition days overlap.
TEST(DayCensus, ReplacingARecordCountsLikeTheNewStateAfresh) {
    const std::vector<augrec> ward = {
        fx::importation(1, 1, 12), fx::acquisition(2, 2, 11, 6, 1, 1),
        fx::acquisition(3, 3, 9, 5, 2, 1), fx::uncolonised(4, 1, 10),
        fx::acquisition(5, 4, 12, 8, 3, 1)};
    struct Case {
        const char *what;
        int at;
        augrec now;
    };
    const std::vector<Case> cases = {
        {"acquisition a day later", 1, fx::acquisition(2, 2, 11, 7, 1, 1)},
        {"acquisition days earlier, before a later one's day", 1, fx::acquisition(2, 2, 11, 3, 1, 1)},
        {"acquisition on its discharge day", 2, fx::acquisition(3, 3, 9, 9, 2, 1)},
        {"acquisition to importation", 1, fx::importation(2, 2, 11)},
        {"importation to acquisition", 0, fx::acquisition(1, 1, 12, 4, 2, 1)},
        {"acquisition uncolonised", 4, fx::uncolonised(5, 4, 12)},
        {"uncolonised to acquisition", 3, fx::acquisition(4, 1, 10, 2, 1, 1)},
        {"uncolonised to importation", 3, fx::importation(4, 1, 10)},
        {"acquisition to another source, same day", 2, fx::acquisition(3, 3, 9, 5, 1, 1)},
        {"acquisition on admission", 4, fx::acquisition(5, 4, 12, 4, 1, 1)},
    };
    const int span = 12;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<augrec> later = ward;
        later[static_cast<size_t>(k.at)] = k.now;
        velquor::DayCensus c(ward.data(), 5, span);
        const velquor::DayCensus::Counts before = c.counts();
        c.open();
        c.replace(ward[static_cast<size_t>(k.at)], k.now);
        EXPECT_TRUE(c.counts() == velquor::DayCensus(later.data(), 5, span).counts());
        c.replace(k.now, ward[static_cast<size_t>(k.at)]);
        EXPECT_TRUE(c.counts() == before);
        c.undo();
        EXPECT_TRUE(c.counts() == before);
        c.open();
        c.replace(ward[static_cast<size_t>(k.at)], k.now);
        c.keep();
        EXPECT_TRUE(c.counts() == velquor::DayCensus(later.data(), 5, span).counts());
    }
}

}  // namespace

namespace {

struct RunOutput {
    std::string trace, console;
    std::vector<double> stepsd;
};

RunOutput run_whole(fx::Ward w, bool exact, velquor::EvaluationPath path, int check = 0) {
    testhost::reset();
    velquor::g_check_level = check;
    testhost::use_generator(77);
    velquor::g_literal_evaluation = path == velquor::EvaluationPath::Literal;
    if (exact)
        w.run_exact();
    else
        w.run();
    velquor::g_literal_evaluation = false;
    velquor::g_check_level = velquor::kCheckOff;
    return RunOutput{fx::file_text(w.trace_path()), testhost::console(), w.stepsd};
}

// Whole runs, through the entry points, on the same draws: the trace, the
// console and the step sizes of the incremental and the literal evaluation
// are the same bytes.
TEST(EvaluationPaths, IncrementalAndLiteralRunsAreTheSameBytes) {
    using velquor::EvaluationPath;
    const bool Reference = false, Exact = true;
    const Case cases[] = {
        {2, 2, Reference, Quirk::None},         {1, 1, Reference, Quirk::None},
        {2, 2, Exact, Quirk::None},             {1, 2, Exact, Quirk::None},
        {2, 2, Reference, Quirk::RepeatedPids}, {1, 1, Reference, Quirk::RepeatedPids},
        {2, 2, Reference, Quirk::UnknownSequences},
        {1, 1, Reference, Quirk::UnknownSequences},
        {3, 2, Reference, Quirk::UnknownSequences}};
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c));
        fx::StateBuilder b = random_ward(5, c);
        if (c.exact) b.results = fx::results_for(b.records, b.span, -1);
        fx::Ward w;
        w.span = b.span;
        w.genmodel = c.genmodel;
        w.augmode = c.augmode;
        w.n_aug = 10;
        w.n_iter = 120;
        w.print_exp = 1;
        for (const augrec &r : b.records) w.add(r);
        w.results = b.results;
        w.seq_pid = b.seq_pid;
        w.distance = b.distance;
        w.prefix = fx::temp_dir();
        const RunOutput inc = run_whole(w, c.exact, EvaluationPath::Incremental);
        const RunOutput lit = run_whole(w, c.exact, EvaluationPath::Literal);
        // The whole check mode, where the ward keeps its invariants: the
        // reference kernel's group counter under IS lags its relabelling,
        // and the repeated-pid ward starts an importation before admission.
        if (c.quirk == Quirk::RepeatedPids || (!c.exact && c.genmodel == 1)) continue;
        try {
            run_whole(w, c.exact, EvaluationPath::Incremental, velquor::kCheckEvaluation);
        } catch (const testhost::HostError &e) {
            velquor::g_check_level = velquor::kCheckOff;
            ADD_FAILURE() << e.message;
        }
        EXPECT_GT(inc.trace.size(), 0u);
        EXPECT_EQ(inc.trace, lit.trace);
        EXPECT_EQ(inc.console, lit.console);
        EXPECT_EQ(inc.stepsd, lit.stepsd);
    }
}

}  // namespace

namespace {

// The census and the groups of a proposed array that differs from the
// current one at one record, answered from the current state's counts.
TEST(StateQueries, CensusOfAOneRecordChange) {
    fx::StateBuilder b;
    b.span = 12;
    b.records = {fx::importation(1, 1, 9), fx::acquisition(2, 2, 10, 4, 1, 1),
                 fx::uncolonised(3, 3, 12), fx::importation(4, 5, 11)};
    auto s = b.build();
    const augrec changes[] = {fx::importation(3, 3, 12), fx::acquisition(3, 3, 12, 6, 1, 1),
                              fx::uncolonised(3, 3, 12)};
    for (const augrec &r : changes) {
        s->prop[2] = r;
        std::vector<int> indexed, counted;
        for (int d = 0; d <= 13; ++d) {
            indexed.push_back(s->queries().col_pop_changed(2, d));
            counted.push_back(col_pop(s->prop.data(), d));
            indexed.push_back(s->queries().out_pop_changed(2, d));
            counted.push_back(out_pop(s->prop.data(), d));
        }
        indexed.push_back(s->queries().tot_groups_changed(2));
        counted.push_back(tot_groups(s->prop.data()));
        EXPECT_EQ(indexed, counted) << fx::show(r);
    }
    s->prop[2] = s->cur[2];
}

}  // namespace

namespace {

// Group values inside the pid table and outside it (negative, beyond the
// largest pid, from corrupt states) are found, moved and erased alike.
TEST(GroupSlots, ValuesInAndOutsideThePidTableBehaveAlike) {
    const std::vector<augrec> ward = {fx::uncolonised(1, 1, 3), fx::uncolonised(2, 1, 3),
                                      fx::uncolonised(3, 2, 4)};
    const velquor::PidIndex pids(ward.data(), 3);
    velquor::GroupSlots slots(pids);
    for (int group : {0, 3, 4, -2, 70000}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(slots.find(group), velquor::GroupSlots::kNone);
        EXPECT_THROW(slots.at(group), std::out_of_range);
        slots.set(group, 7);
        EXPECT_EQ(slots.at(group), 7);
        slots.set(group, 2);
        EXPECT_EQ(slots.find(group), 2);
        slots.erase(group);
        EXPECT_EQ(slots.find(group), velquor::GroupSlots::kNone);
    }
    // Sparse pids get no table; every value goes to the hash.
    const std::vector<augrec> sparse = {fx::uncolonised(5000, 1, 3)};
    const velquor::PidIndex sparse_pids(sparse.data(), 1);
    velquor::GroupSlots hashed(sparse_pids);
    hashed.set(5000, 0);
    hashed.set(1, 1);
    EXPECT_EQ(hashed.at(5000), 0);
    EXPECT_EQ(hashed.at(1), 1);
}

}  // namespace
