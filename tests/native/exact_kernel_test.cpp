// The exact kernel: the valid start it insists on, and its long-run law on
// small wards against the normalised likelihood over every valid state.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "fixtures.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/exact/valid_state.h"
#include "sampler/augmentation_step.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

using fx::acquisition;
using fx::importation;
using fx::uncolonised;

struct StartCase {
    const char *name;
    int genmodel;
    std::vector<augrec> records;
    const char *message;
};

TEST(ExactKernel, InvalidStartsAreRefusedNamingThePatient) {
    augrec late_importation = importation(2, 2, 8);
    late_importation.coltime = 3;
    const StartCase cases[] = {
        {"importation after its admission", 2, {importation(1, 1, 8), late_importation},
         "patient 2 (pid 2) is an importation but is colonised on day 3"},
        {"joins a group admitted the same day", 1,
         {importation(1, 2, 8), importation(2, 2, 8, 1)}, "patient 2 (pid 2) joins group 1"},
        {"group named after a joined importation", 1,
         {importation(1, 1, 8), importation(2, 3, 8, 1), importation(3, 4, 8, 2)},
         "patient 3 (pid 3) is in group 2"},
        {"joined group under TD", 2, {importation(1, 1, 8), importation(2, 3, 8, 1)},
         "patient 2 (pid 2) is an importation that does not found its own group"},
        {"source absent on the day", 2,
         {importation(1, 1, 3), acquisition(2, 2, 8, 5, 1, 1)},
         "patient 2 (pid 2) has source 1, which is not colonised and on the ward on day 5"},
        {"source names nobody", 2, {importation(1, 1, 3), acquisition(2, 2, 8, 3, 7, 1)},
         "patient 2 (pid 2) has source 7, which names no patient"},
        {"group differs from the source's", 2,
         {importation(1, 1, 8), acquisition(2, 2, 8, 3, 1, 2)},
         "patient 2 (pid 2) is in group 2, not in its source's group 1"},
        {"uncolonised with a source", 2, {importation(1, 1, 8), augrec{2, 8, 1, 1, 0, 0, 2, 0}},
         "patient 2 (pid 2) is not colonised (coltime 0) but has a source"},
        {"duplicated pid", 2, {importation(1, 1, 8), importation(1, 2, 8)},
         "patient 2 (pid 1) has the pid of an earlier patient"},
    };
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::Ward w;
        w.genmodel = c.genmodel;
        w.augmode = 1;
        w.n_aug = 1;
        for (const augrec &r : c.records) w.add(r);
        try {
            w.run_exact();
            ADD_FAILURE() << "no error";
        } catch (const testhost::HostError &e) {
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
        EXPECT_EQ(testhost::console(), "");
    }
}

TEST(ExactKernel, AcquisitionAfterTheFirstPositiveIsRefused) {
    testhost::reset();
    fx::Ward w;
    w.genmodel = 2;
    w.add(importation(1, 1, 8));
    w.add(acquisition(2, 2, 8, 5, 1, 1));
    w.set_result(2, 4, 1);
    EXPECT_THROW(w.run_exact(), testhost::HostError);
    w.set_result(2, 4, -1);
    w.set_result(2, 5, 1);
    w.n_iter = 0;
    EXPECT_NO_THROW(w.run_exact());
}

TEST(ExactKernel, AdditionWithEverybodyColonisedProposesNothingQuietly) {
    testhost::reset();
    fx::StateBuilder b;
    b.genmodel = 2;
    b.records = {importation(1, 1, 8), acquisition(2, 2, 9, 3, 1, 1)};
    auto s = b.build();
    s->settings.kernel = &velquor::exact_kernel();
    velquor::Proposal p = velquor::propose_addition_exact(*s);
    EXPECT_EQ(p.lpr, 0.0);
    EXPECT_EQ(testhost::draw_kinds(), "");
    EXPECT_EQ(testhost::console(), "");
}

// ---- The long-run law on a small ward ------------------------------------

struct SmallWard {
    std::vector<augrec> start;
    std::vector<int> results;
    std::vector<int> seq_pid, distance;
    int span = 6;
};

// p1..p3 test positive and start as importations founding their own groups;
// p4 never tests positive.
SmallWard small_ward() {
    SmallWard w;
    w.start = {importation(1, 1, 5), importation(2, 2, 6), importation(3, 1, 4),
               uncolonised(4, 2, 5)};
    w.results = fx::results_for(w.start, w.span);
    fx::set_result(w.results, w.span, 0, 2, 1);
    fx::set_result(w.results, w.span, 1, 4, 1);
    fx::set_result(w.results, w.span, 2, 3, 1);
    w.seq_pid = {1, 2, 3};
    w.distance = {0, 2, 10, 2, 0, 9, 10, 9, 0};
    return w;
}

// Two patients who never test positive, so that additions choose among
// several free patients and removals among several added ones.
SmallWard two_free_ward() {
    SmallWard w;
    w.start = {importation(1, 1, 5), importation(2, 2, 6), uncolonised(3, 1, 4),
               uncolonised(4, 2, 5)};
    w.results = fx::results_for(w.start, w.span);
    fx::set_result(w.results, w.span, 0, 2, 1);
    fx::set_result(w.results, w.span, 1, 4, 1);
    w.seq_pid = {1, 2};
    w.distance = {0, 3, 3, 0};
    return w;
}

const double kParams[6] = {0.3, 0.8, 0.4, 0.3, 0.1, 0.6};

using Key = std::vector<int>;  // every patient's source

Key key_of(const std::vector<augrec> &arr) {
    Key k;
    for (const augrec &r : arr) k.push_back(r.source);
    return k;
}

// Every valid state the chain may visit, weighted by exp(loglikelihood).
std::map<Key, double> target(const SmallWard &w, int genmodel, int augmode) {
    const int n = static_cast<int>(w.start.size());
    num_patients = n;
    studyspan = w.span;
    num_sequences = static_cast<int>(w.seq_pid.size());
    TP = Num_TP(w.start.data(), w.results.data());
    std::vector<std::vector<augrec>> options(n);
    for (int i = 0; i < n; ++i) {
        const augrec &s = w.start[i];
        bool free = s.coltime == 0;
        if (free && augmode == 1) {
            options[i].push_back(s);
            continue;
        }
        if (free) options[i].push_back(uncolonised(s.pid, s.adm, s.dis));
        for (const augrec &g : w.start) {
            augrec r = importation(s.pid, s.adm, s.dis, g.pid);
            r.added = free;
            options[i].push_back(r);
        }
        // An acquisition's group is its source's, filled in below.
        for (int t = s.adm; t <= s.dis; ++t)
            for (const augrec &src : w.start) {
                if (src.pid == s.pid) continue;
                augrec r = acquisition(s.pid, s.adm, s.dis, t, src.pid, 0);
                r.added = free;
                options[i].push_back(r);
            }
    }
    auto inherit_groups = [&](std::vector<augrec> &arr) {
        for (int pass = 0; pass < n; ++pass)
            for (augrec &r : arr)
                if (r.coltime > 0 && r.imported == 0)
                    for (const augrec &src : arr)
                        if (src.pid == r.source) r.group = src.group;
    };
    std::map<Key, double> law;
    double total = 0;
    std::vector<augrec> arr(n);
    std::function<void(int)> fill = [&](int i) {
        if (i == n) {
            std::vector<augrec> state = arr;
            inherit_groups(state);
            if (!velquor::check_valid_state(state.data(), n, w.results.data(), w.span, genmodel)
                     .empty())
                return;
            int imports = 0;
            for (const augrec &r : state) imports += r.imported;
            double ll = loglikelihood(kParams, state.data(), w.distance.data(), w.seq_pid.data(),
                                      w.results.data(), imports, genmodel);
            double weight = std::exp(ll);
            law[key_of(state)] += weight;
            total += weight;
            return;
        }
        for (const augrec &r : options[i]) {
            arr[i] = r;
            fill(i + 1);
        }
    };
    fill(0);
    for (auto &kv : law) kv.second /= total;
    return law;
}

double total_variation(const SmallWard &w, int genmodel, int augmode, const velquor::Kernel &kernel,
                       long steps, uint64_t seed) {
    std::map<Key, double> law = target(w, genmodel, augmode);
    testhost::reset();
    testhost::use_generator(seed);
    fx::StateBuilder b;
    b.span = w.span;
    b.genmodel = genmodel;
    b.augmode = augmode;
    b.records = w.start;
    b.results = w.results;
    b.seq_pid = w.seq_pid;
    b.distance = w.distance;
    auto s = b.build();
    s->settings.kernel = &kernel;
    for (int k = 0; k < 6; ++k) s->params[k] = s->params_prop[k] = kParams[k];
    s->ll_cur = s->eval->loglikelihood(s->params, s->cur.data(), s->counts.n_imports);
    std::map<Key, double> seen;
    for (long step = 0; step < steps; ++step) {
        velquor::augmentation_step(*s);
        seen[key_of(s->cur)] += 1.0 / steps;
        if (step % 4096 == 0) testhost::clear_console();
    }
    double tv = 0;
    for (const auto &kv : law) {
        auto it = seen.find(kv.first);
        tv += std::fabs(kv.second - (it == seen.end() ? 0.0 : it->second));
    }
    for (const auto &kv : seen)
        if (!law.count(kv.first)) tv += kv.second;
    return tv / 2;
}

struct LawCase {
    const char *name;
    SmallWard (*ward)();
    int genmodel, augmode;
};

const LawCase kLawCases[] = {
    {"moves only, no genetic model", small_ward, 3, 1},
    {"moves only, IS", small_ward, 1, 1},
    {"additions and removals, TD", small_ward, 2, 2},
    {"additions and removals of two free patients, TD", two_free_ward, 2, 2},
    {"additions and removals of two free patients, no genetic model", two_free_ward, 3, 2},
};

TEST(ExactKernel, LongRunLawIsTheNormalisedLikelihood) {
    for (const LawCase &c : kLawCases) {
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        double tv = total_variation(w, c.genmodel, c.augmode, velquor::exact_kernel(), 2000000, 11);
        // 0.003 to 0.012 at this length; the figures halve with four times
        // the steps, as Monte Carlo error does.
        EXPECT_LT(tv, 0.02);
    }
}

// Guards the reference kernel against silent change: its bias is part of
// its established behaviour.
TEST(ExactKernel, ReferenceKernelIsBiasedOnTheSameWards) {
    for (const LawCase &c : kLawCases) {
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        double tv =
            total_variation(w, c.genmodel, c.augmode, velquor::reference_kernel(), 1000000, 11);
        // 0.20 to 0.42 on these wards.
        EXPECT_GT(tv, 0.1);
    }
}

}  // namespace
