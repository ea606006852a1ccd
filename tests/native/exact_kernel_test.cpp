// The exact kernel: the valid start it insists on, and its long-run law on
// small wards against the normalised likelihood over every valid state, at
// held rates and, with the rates slice-sampled, integrated over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "fixtures.h"
#include "host/host.h"
#include "proposal/common/choices.h"
#include "proposal/exact/exact_handover.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/exact/exact_regroup.h"
#include "proposal/exact/exact_split_merge.h"
#include "proposal/exact/exact_switch.h"
#include "proposal/exact/group_candidates.h"
#include "proposal/exact/near_patients.h"
#include "proposal/exact/valid_state.h"
#include "sampler/augmentation_step.h"
#include "sampler/parameter_updates.h"
#include "sampler/rates_between_steps.h"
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

// Which colonisations of a start the kernel may remove: those of a pid
// whose row has no positive on any day, inside or outside its stay.
TEST(ExactKernel, StartColonisationsWithoutAPositiveAnywhereAreRemovable) {
    constexpr int kSpan = 12;
    std::vector<augrec> arr = {importation(1, 3, 6), importation(2, 3, 6), importation(3, 3, 6),
                               importation(4, 3, 6), importation(5, 3, 6), uncolonised(6, 3, 6),
                               importation(7, 3, 6)};
    std::vector<int> m = fx::results_for(arr, kSpan, 0);
    fx::set_result(m, kSpan, 0, 4, 1);   // p1: positive within its stay
    fx::set_result(m, kSpan, 1, 1, 1);   // p2: only before its admission
    fx::set_result(m, kSpan, 2, 12, 1);  // p3: only after its discharge
    fx::set_result(m, kSpan, 3, 5, 2);   // p4: no positive, a value out of range
    m[4 * (kSpan + 1)] = 99;             // p5: no row
    fx::set_result(m, kSpan, 5, 4, 1);   // p6 (not colonised): its row, with a positive,
    m[5 * (kSpan + 1)] = 7;              // now p7's too, but p7's own later row wins
    velquor::mark_unrequired_colonisations(arr.data(), static_cast<int>(arr.size()), m.data(), kSpan);
    std::vector<int> added;
    for (const augrec &r : arr) added.push_back(r.added);
    EXPECT_EQ(added, (std::vector<int>{0, 0, 0, 1, 1, 0, 1}));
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

// With nobody colonised the move becomes an addition where a removal can
// undo it (augmode 2, IS included); with moves only nothing is proposed.
TEST(ExactKernel, WithNobodyColonisedTheMoveFallsBackOnAnAdditionOnlyWithRemovals) {
    for (int augmode : {1, 2}) {
        SCOPED_TRACE(augmode);
        testhost::reset();
        fx::StateBuilder b;
        b.genmodel = 1;
        b.augmode = augmode;
        b.records = {uncolonised(1, 1, 8), uncolonised(2, 2, 9)};
        auto s = b.build();
        s->settings.kernel = &velquor::exact_kernel();
        // u0 (a move), patient 2, an importation founding its own group,
        // accept.  Without removals nothing is proposed, and a step that
        // proposes nothing draws nothing more.
        if (augmode == 2) testhost::queue_runif({0.5, 2.5, 0.1, 0.2, 0.0});
        velquor::augmentation_step(*s);
        EXPECT_FALSE(testhost::underflowed());
        EXPECT_EQ(testhost::draw_kinds(), augmode == 2 ? "uuuuu" : "");
        EXPECT_EQ(s->counts.n_added, augmode == 2 ? 1 : 0);
        EXPECT_EQ(s->cur[1].coltime, augmode == 2 ? 2 : 0);
        EXPECT_EQ(testhost::console(), "");
    }
}

// The only importation cannot become an acquisition: nobody else is
// colonised on the drawn day.  The reference step still evaluates and draws
// its acceptance uniform; the exact step ends with the unchanged proposal.
TEST(ExactKernel, AStepThatProposesNothingDrawsNoAcceptanceUniform) {
    struct Case {
        const velquor::Kernel &kernel;
        const char *draws;
    };
    const Case cases[] = {{velquor::exact_kernel(), "uuu"}, {velquor::reference_kernel(), "uuuu"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kernel.name());
        testhost::reset();
        fx::StateBuilder b;
        b.genmodel = 2;
        b.augmode = 1;
        b.records = {importation(1, 1, 8), uncolonised(2, 2, 9)};
        auto s = b.build();
        s->settings.kernel = &c.kernel;
        // Host 1, u1 (imp2acq), day 3, then the acceptance uniform if drawn.
        testhost::queue_runif({1.5, 0.5, 3.5, 0.0});
        velquor::augmentation_step(*s);
        EXPECT_EQ(testhost::draw_kinds(), c.draws);
        EXPECT_EQ(s->cur[0].coltime, 1);
        EXPECT_EQ(s->cur[0].imported, 1);
        EXPECT_EQ(s->prop[0].coltime, 1);
        EXPECT_TRUE(s->touched.empty());
    }
}

// ---- The long-run law on a small ward ------------------------------------

struct SmallWard {
    std::vector<augrec> start;       // the default start: what the law is of
    std::vector<augrec> chain_start; // where the chain starts, when not there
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

// small_ward with negative swabs, so that a state's false negatives (and
// with them z) depend on its colonisation days and on who is colonised.
SmallWard negative_swabs_ward() {
    SmallWard w = small_ward();
    fx::set_result(w.results, w.span, 2, 1, 0);
    fx::set_result(w.results, w.span, 1, 2, 0);
    fx::set_result(w.results, w.span, 1, 3, 0);
    fx::set_result(w.results, w.span, 3, 3, 0);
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

// Under IS: p2 tests positive but was not sequenced, so the genetic term
// sees it only through the number of groups; it may join p1's group as an
// importation or catch p1's strain.  p4 is free and unsequenced too.
SmallWard unsequenced_carrier_ward() {
    SmallWard w;
    w.start = {importation(1, 1, 5), importation(2, 2, 6), importation(3, 3, 6),
               uncolonised(4, 2, 5)};
    w.results = fx::results_for(w.start, w.span);
    fx::set_result(w.results, w.span, 0, 2, 1);
    fx::set_result(w.results, w.span, 1, 3, 1);
    fx::set_result(w.results, w.span, 2, 4, 1);
    w.seq_pid = {1, 3};
    w.distance = {0, 2, 2, 0};
    return w;
}

const double kParams[6] = {0.3, 0.8, 0.4, 0.3, 0.1, 0.6};
constexpr int kTparAt = 5;

// The rates that the long runs below hold, and their target weighs; a test
// may hold others for its own length.
const double *held = kParams;
struct HoldRates {
    explicit HoldRates(const double *rates) { held = rates; }
    ~HoldRates() { held = kParams; }
};

// Every patient's source and group: the whole network but the days.
using Key = std::vector<int>;

Key key_of(const std::vector<augrec> &arr) {
    Key k;
    for (const augrec &r : arr) k.push_back(r.source);
    for (const augrec &r : arr) k.push_back(r.group);
    return k;
}

// Who is colonised.
Key colonised_of(const Key &k) {
    Key c(k.begin(), k.begin() + k.size() / 2);
    for (int &v : c) v = v != 0;
    return c;
}

using Law = std::map<Key, double>;

// Calls visit on every valid state the chain may visit.
void for_each_valid_state(const SmallWard &w, int genmodel, int augmode,
                          const std::function<void(const std::vector<augrec> &)> &visit) {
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
    std::vector<augrec> arr(n);
    std::function<void(int)> fill = [&](int i) {
        if (i == n) {
            std::vector<augrec> state = arr;
            inherit_groups(state);
            if (velquor::check_valid_state(state.data(), n, w.results.data(), w.span, genmodel)
                    .empty())
                visit(state);
            return;
        }
        for (const augrec &r : options[i]) {
            arr[i] = r;
            fill(i + 1);
        }
    };
    fill(0);
}

int imports_of(const std::vector<augrec> &state) {
    int imports = 0;
    for (const augrec &r : state) imports += r.imported;
    return imports;
}

Law normalised(Law law) {
    double total = 0;
    for (const auto &kv : law) total += kv.second;
    for (auto &kv : law) kv.second /= total;
    return law;
}

// Every valid state the chain may visit, weighted by exp(loglikelihood) and
// the weight of its labels (without the correction of the importations with
// no earlier one when `uncorrected`).
// Under IS, the term of how the importations fall into groups, written out:
// tpar for each group, 1 - tpar for each importation that joined one.
double log_group_term(const std::vector<augrec> &state, int genmodel, double tpar) {
    if (genmodel != 1) return 0;
    int groups = 0, imports = 0;
    for (const augrec &r : state) {
        if (r.imported != 1) continue;
        ++imports;
        groups += r.group == r.pid;
    }
    return groups * std::log(tpar) + (imports - groups) * std::log(1 - tpar);
}

// The genetic term with its pairs' terms to the power b; the groups' term
// is the network's law and stays whole.
double tempered_genetic(const std::vector<augrec> &state, const SmallWard &w, int genmodel,
                        double gamma, double gamma_G, double tpar, double b) {
    augrec *arr = const_cast<augrec *>(state.data());
    int *dist = const_cast<int *>(w.distance.data());
    int *seq = const_cast<int *>(w.seq_pid.data());
    double g = 0;
    if (genmodel == 1) g = likelihoodgen_IS(arr, dist, gamma, gamma_G, tpar, seq);
    if (genmodel == 2) g = likelihoodgen_TD(arr, dist, gamma, gamma_G, tpar, seq);
    const double groups = log_group_term(state, genmodel, tpar);
    return groups + b * (g - groups);
}

// The log target at the held rates with the observation terms (tests and
// sequence pairs) to the power b.
double tempered_loglikelihood(const std::vector<augrec> &state, const SmallWard &w, int genmodel,
                              double b) {
    const augrec *arr = state.data();
    return likelihoodimport(held[0], imports_of(state)) +
           b * likelihoodtests(arr, held[1], w.results.data()) +
           likelihoodtrans(arr, held[2]) +
           tempered_genetic(state, w, genmodel, held[3], held[4], held[5], b);
}

Law target(const SmallWard &w, int genmodel, int augmode, bool uncorrected = false,
           double b = 1) {
    Law law;
    for_each_valid_state(w, genmodel, augmode, [&](const std::vector<augrec> &state) {
        double ll = b == 1 ? loglikelihood(held, state.data(), w.distance.data(),
                                           w.seq_pid.data(), w.results.data(),
                                           imports_of(state), genmodel)
                           : tempered_loglikelihood(state, w, genmodel, b);
        law[key_of(state)] += std::exp(
            ll + fx::log_label_weight(state, genmodel, uncorrected ? 1.0 : held[kTparAt]));
    });
    return normalised(law);
}

Law marginal(const Law &law, Key (*of)(const Key &)) {
    Law m;
    for (const auto &kv : law) m[of(kv.first)] += kv.second;
    return m;
}

double distance(const Law &a, const Law &b) {
    double tv = 0;
    for (const auto &kv : a) {
        auto it = b.find(kv.first);
        tv += std::fabs(kv.second - (it == b.end() ? 0.0 : it->second));
    }
    for (const auto &kv : b)
        if (!a.count(kv.first)) tv += kv.second;
    return tv / 2;
}

// Total variation between the chain's visits and the target, on the
// (source, group) vectors and on the colonised set alone.
struct Gap {
    double network;
    double colonised;
};

// The start as a run readies it (Kernel::prepare_start), before any step.
std::vector<augrec> prepared_start(const SmallWard &w, const velquor::Kernel &kernel) {
    velquor::Study st;
    st.num_patients = static_cast<int>(w.start.size());
    st.studyspan = w.span;
    st.results = w.results.data();
    st.start = w.chain_start.empty() ? w.start : w.chain_start;
    kernel.prepare_start(st);
    return st.start;
}

// One step of a move that weighs every candidate group, judged as the
// augmentation step judges a proposal: the law tests run them far more
// often than the kernel's own chances do.
void group_move_step(velquor::RunState &s, velquor::Proposal (*move)(velquor::RunState &)) {
    const velquor::Proposal p = move(s);
    bool take = false;
    double ll = s.ll_cur;
    if (!s.touched.empty()) {
        s.eval->stage(s.touched);
        ll = s.eval->loglikelihood(s.params, s.prop.data(), p.counts.n_imports);
        const double value = ll - s.ll_cur + p.lpr + s.settings.kernel->log_weight_change(s);
        take = std::log(host::runif(0.0, 1.0)) < value;
        if (take)
            s.eval->accept();
        else
            s.eval->reject();
    }
    for (int j : s.touched) {
        if (take)
            s.cur[j] = s.prop[j];
        else
            s.prop[j] = s.cur[j];
        s.is_touched[j] = 0;
    }
    s.touched.clear();
    if (take) {
        s.counts = p.counts;
        s.ll_cur = ll;
    }
}

// The handover, reached as a step reaches it, the step's kind drawn
// first: its ratio carries the chance of a move in either state.
velquor::Proposal handover_as_a_move(velquor::RunState &s) {
    const double w = velquor::kExactMoveWeight;
    if (host::runif(0.0, velquor::kind_draw_range(s.counts, w)) >= w) return velquor::no_change(s);
    return velquor::propose_handover_exact(s);
}

// group_moves: after every step, a regrouping, a switch, a split or
// merge, a relabelling or (with additions) a handover, in turn, under IS,
// and a relabelling without a genetic model;
// near: the patients per near list of the group moves.
Gap total_variation(const SmallWard &w, int genmodel, int augmode, const velquor::Kernel &kernel,
                   long steps, uint64_t seed, double temperature = 1,
                   bool group_moves = false, int near = velquor::kNearPatients) {
    Law law = target(w, genmodel, augmode, false, temperature);
    testhost::reset();
    testhost::use_generator(seed);
    fx::StateBuilder b;
    b.span = w.span;
    b.genmodel = genmodel;
    b.augmode = augmode;
    b.records = prepared_start(w, kernel);
    b.results = w.results;
    b.seq_pid = w.seq_pid;
    b.distance = w.distance;
    auto s = b.build();
    s->settings.kernel = &kernel;
    for (int k = 0; k < 6; ++k) s->params[k] = s->params_prop[k] = held[k];
    s->eval->set_temperature(temperature);
    s->ll_cur = s->eval->loglikelihood(s->params, s->cur.data(), s->counts.n_imports);
    if (&kernel == &velquor::exact_kernel()) velquor::use_near_patients(*s, near);
    Law seen;
    for (long step = 0; step < steps; ++step) {
        velquor::augmentation_step(*s);
        if (group_moves && genmodel == 1) {
            static velquor::Proposal (*const moves[])(velquor::RunState &) = {
                velquor::propose_regroup_exact, velquor::propose_switch_exact,
                velquor::propose_split_merge_exact, velquor::propose_relabel_exact,
                handover_as_a_move};
            group_move_step(*s, moves[step % (augmode == 1 ? 4 : 5)]);
        } else if (group_moves && velquor::offers_relabelling(genmodel)) {
            group_move_step(*s, velquor::propose_relabel_exact);
        }
        seen[key_of(s->cur)] += 1.0 / steps;
        if (step % 4096 == 0) testhost::clear_console();
    }
    return {distance(law, seen),
            distance(marginal(law, colonised_of), marginal(seen, colonised_of))};
}

struct LawCase {
    const char *name;
    SmallWard (*ward)();
    int genmodel, augmode;
};

// two_free_ward started with both never-positive patients colonised, as a
// user's start may have them: p3 an importation, p4 an acquisition from p1.
SmallWard colonised_free_start_ward() {
    SmallWard w = two_free_ward();
    w.chain_start = w.start;
    w.chain_start[2] = importation(3, 1, 4);
    w.chain_start[3] = acquisition(4, 2, 5, 3, 1, 1);
    return w;
}

const LawCase kLawCases[] = {
    {"moves only, no genetic model", small_ward, 3, 1},
    {"moves only, IS", small_ward, 1, 1},
    {"additions and removals, TD", small_ward, 2, 2},
    {"additions and removals of two free patients, TD", two_free_ward, 2, 2},
    {"additions and removals of two free patients, no genetic model", two_free_ward, 3, 2},
    {"additions and removals, IS", small_ward, 1, 2},
    // p4 joins a group led by p3 when both are added, so p3 stays put
    // until p4 leaves.
    {"additions and removals of two free patients, IS", two_free_ward, 1, 2},
    {"an unsequenced carrier may join a group, IS", unsequenced_carrier_ward, 1, 2},
    // The start's colonisations that no result requires can be removed: the
    // law is the default start's.
    {"a start colonising both free patients, TD", colonised_free_start_ward, 2, 2},
    {"a start colonising both free patients, IS", colonised_free_start_ward, 1, 2},
    {"a start colonising both free patients, no genetic model", colonised_free_start_ward, 3, 2},
};

TEST(ExactKernel, LongRunLawIsTheNormalisedLikelihood) {
    for (const LawCase &c : kLawCases) {
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        Gap tv = total_variation(w, c.genmodel, c.augmode, velquor::exact_kernel(), 2000000, 11);
        std::printf("exact kernel, %s: total variation %.4f on networks, %.4f on colonised sets\n",
                    c.name, tv.network, tv.colonised);
        // 0.003 to 0.016 on networks at this length; with four times the
        // steps they halve (0.005 to 0.008 with additions), as Monte Carlo
        // error does.
        EXPECT_LT(tv.network, 0.02);
        EXPECT_LT(tv.colonised, 0.01);
    }
}

// Without a genetic model the relabelling comes with a small chance in the
// kernel's moves; here one follows every step.
TEST(ExactKernel, LongRunLawWithARelabellingAfterEveryStepIsTheNormalisedLikelihood) {
    for (const LawCase &c : kLawCases) {
        // Under IS the relabelling is one of the group moves' turns.
        if (!velquor::offers_relabelling(c.genmodel) || c.genmodel == 1) continue;
        SCOPED_TRACE(c.name);
        Gap tv = total_variation(c.ward(), c.genmodel, c.augmode, velquor::exact_kernel(),
                                 2000000, 13, 1.0, true);
        std::printf("exact kernel with relabelling, %s: total variation %.4f on networks, "
                    "%.4f on colonised sets\n", c.name, tv.network, tv.colonised);
        EXPECT_LT(tv.network, 0.02);
        EXPECT_LT(tv.colonised, 0.01);
    }
}

// The moves that weigh their candidate groups come with a small chance in
// the kernel's steps; here one follows every step, on the IS wards, with
// near lists of one patient, so that a host's group is often not among its
// candidates (every sequenced patient is near every other on these wards
// at the run's own length of list, as in the tempered case).
TEST(ExactKernel, LongRunLawWithAGroupMoveAfterEveryStepIsTheNormalisedLikelihood) {
    for (const LawCase &c : kLawCases) {
        if (c.genmodel != 1) continue;
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        Gap tv = total_variation(w, c.genmodel, c.augmode, velquor::exact_kernel(), 2000000, 17,
                                 1.0, true, 1);
        std::printf("exact kernel with group moves, %s: total variation %.4f on networks, %.4f "
                    "on colonised sets\n", c.name, tv.network, tv.colonised);
        EXPECT_LT(tv.network, 0.02);
        EXPECT_LT(tv.colonised, 0.01);
    }
    // The group moves weigh their candidates by the tempered target too.
    SmallWard w = two_free_ward();
    Gap tv = total_variation(w, 1, 2, velquor::exact_kernel(), 1000000, 19, 0.4, true);
    std::printf("exact kernel with group moves, tempered b = 0.4: total variation %.4f\n",
                tv.network);
    EXPECT_LT(tv.network, 0.02);
}

// The handover from every valid state of the IS wards with free patients,
// every draw that proposes something enumerated: each ratio is the log of
// the chance of the reverse proposal over that of its own, as a step
// draws them (a move, then the handover's draws; the family's share of the
// moves weighs both alike).
TEST(ExactKernel, HandoverRatiosAreTheEnumeratedChancesOfTheirReverses) {
    using Pair = std::pair<Key, Key>;
    for (SmallWard (*ward)() : {two_free_ward, unsequenced_carrier_ward}) {
        const SmallWard w = ward();
        std::map<Pair, double> chance, ratio;
        for_each_valid_state(w, 1, 2, [&](const std::vector<augrec> &state) {
            fx::StateBuilder b;
            b.span = w.span;
            b.genmodel = 1;
            b.records = state;
            b.results = w.results;
            b.seq_pid = w.seq_pid;
            b.distance = w.distance;
            auto s = b.build();
            s->settings.kernel = &velquor::exact_kernel();
            const velquor::Counters c = s->counts;
            const double move = velquor::kExactMoveWeight /
                                velquor::kind_draw_range(c, velquor::kExactMoveWeight);
            const int free = num_patients - c.n_imports - c.n_acq;
            auto propose = [&](std::initializer_list<double> draws, double p) {
                testhost::reset();
                for (double d : draws) testhost::queue_runif({d});
                const velquor::Proposal made = velquor::propose_handover_exact(*s);
                ASSERT_FALSE(testhost::underflowed());
                if (!s->touched.empty()) {
                    const Pair step{key_of(s->cur), key_of(s->prop)};
                    chance[step] += p;
                    ratio[step] = made.lpr;
                }
                for (int j : s->touched) {
                    s->prop[j] = s->cur[j];
                    s->is_touched[j] = 0;
                }
                s->touched.clear();
            };
            for (int k = 1; k <= c.n_added; ++k) propose({0.1, k + 0.5}, move / 2 / c.n_added);
            for (int k = 1; k <= free; ++k)
                for (int g = 1; g <= c.n_imports; ++g)
                    propose({0.9, k + 0.5, g + 0.5}, move / 2 / free / c.n_imports);
        });
        EXPECT_GE(chance.size(), 4u);
        for (const auto &kv : chance) {
            const auto back = chance.find({kv.first.second, kv.first.first});
            ASSERT_NE(back, chance.end());
            EXPECT_NEAR(ratio[kv.first], std::log(back->second / kv.second), 1e-12);
        }
    }
}

// Under IS: p1, p2 and p3 carry close isolates, p4 a distant one, so that
// p3 (admitted last) as an acquisition has sources of its own group and a
// stranger.
SmallWard group_and_stranger_ward() {
    SmallWard w;
    w.start = {importation(1, 1, 6), importation(2, 1, 6), importation(3, 3, 6),
               importation(4, 1, 6)};
    w.results = fx::results_for(w.start, w.span);
    fx::set_result(w.results, w.span, 0, 2, 1);
    fx::set_result(w.results, w.span, 1, 2, 1);
    fx::set_result(w.results, w.span, 2, 5, 1);
    fx::set_result(w.results, w.span, 3, 3, 1);
    w.seq_pid = {1, 2, 3, 4};
    w.distance = {0, 1, 1, 9,  //
                  1, 0, 1, 9,  //
                  1, 1, 0, 9,  //
                  9, 9, 9, 0};
    return w;
}

// Where importations are likely and transmission is weak, most proposals
// of an importation turning acquisition are refused, so their ratio (the
// chance of the source draw, which prefers the host's own group, included)
// shapes the law; at the rates above they are nearly always accepted.
TEST(ExactKernel, LongRunLawWhereImportationsAreLikelyIsTheNormalisedLikelihood) {
    const double likely[6] = {0.9, 0.8, 0.1, 0.3, 0.1, 0.6};
    HoldRates hold(likely);
    for (const LawCase &c : kLawCases) {
        if (c.genmodel != 1) continue;
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        Gap tv = total_variation(w, c.genmodel, c.augmode, velquor::exact_kernel(), 2000000, 23,
                                 1.0, true);
        std::printf("exact kernel, importations likely, %s: total variation %.4f on networks, "
                    "%.4f on colonised sets\n", c.name, tv.network, tv.colonised);
        EXPECT_LT(tv.network, 0.02);
        EXPECT_LT(tv.colonised, 0.01);
    }
    // p3 turning acquisition draws p1 or p2 with chance 5/12 each, p4 with
    // 1/6: by imp2acq in the steps, by the switch in the group moves.  Drawn
    // as 1/3 each in the ratio instead, the distance was 0.006 to 0.007
    // (imp2acq) and 0.0055 to 0.006 (the switch); right, 0.001 to 0.003
    // (seeds 29, 31 and 37).
    for (bool group_moves : {false, true}) {
        SCOPED_TRACE(group_moves ? "with group moves" : "steps only");
        Gap tv = total_variation(group_and_stranger_ward(), 1, 1, velquor::exact_kernel(),
                                 8000000, 29, 1.0, group_moves);
        std::printf("exact kernel, importations likely, a group and a stranger%s: total "
                    "variation %.4f on networks\n", group_moves ? ", group moves" : "",
                    tv.network);
        EXPECT_LT(tv.network, 0.0045);
    }
}

// ---- The joint law of network and rates ----------------------------------

// Exponential prior means of beta, gamma, gamma_G and tpar for the runs
// in which the rates move.
const double kRateMeans[4] = {0.3, 0.3, 0.1, 0.6};

// log of the integral of exp(f(x)) over x > 0, on a grid of log x (the
// Jacobian x included); f gives NaN or -inf outside its support.
double log_integral(double lo, double hi, int n, const std::function<double(double)> &f) {
    std::vector<double> v(n);
    double top = -INFINITY;
    for (int k = 0; k < n; ++k) {
        const double u = lo + (hi - lo) * k / (n - 1);
        v[k] = f(std::exp(u)) + u;
        if (std::isnan(v[k])) v[k] = -INFINITY;
        top = std::max(top, v[k]);
    }
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += (k == 0 || k == n - 1 ? 0.5 : 1.0) * std::exp(v[k] - top);
    return top + std::log(sum * (hi - lo) / (n - 1));
}

double log_exp_prior(double x, double mean) { return -std::log(mean) - x / mean; }

double log_beta_function(double a, double b) {
    return std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
}

// The chain's law of networks when the rates move too: each state weighs
// exp(loglikelihood) and its labels' weight, integrated over the six rates
// under their priors.  p and z (uniform priors) enter only their own
// terms, whose integrals are Beta functions; beta enters the transmission
// term alone; gamma_G only the pairs of different groups and the order of
// the rates, so its integral up to each bound sits inside the one over
// gamma and tpar.
Law joint_target(const SmallWard &w, int genmodel, int augmode, double b = 1) {
    Law law;
    std::map<std::vector<int>, double> genetic_cache;
    double params[6];
    for (int k = 0; k < 6; ++k) params[k] = kParams[k];
    for_each_valid_state(w, genmodel, augmode, [&](const std::vector<augrec> &state) {
        augrec *arr = const_cast<augrec *>(state.data());
        int *dist = const_cast<int *>(w.distance.data());
        int *seq = const_cast<int *>(w.seq_pid.data());
        // The likelihood at the held rates less its rate terms.
        params[velquor::kBeta] = 1;
        double ll = loglikelihood(params, arr, dist, seq, w.results.data(), imports_of(state), 3) -
                    likelihoodtrans(arr, 1.0);
        const int imports = imports_of(state), fn = Num_FN(arr, w.results.data());
        ll += log_beta_function(1 + imports, 1 + num_patients - imports) -
              likelihoodimport(params[velquor::kP], imports);
        ll += log_beta_function(1 + b * TP, 1 + b * fn) -
              likelihoodtests(arr, params[velquor::kZ], w.results.data());
        ll += log_integral(-12, 3, 601, [&](double b) {
            return likelihoodtrans(arr, b) + log_exp_prior(b, kRateMeans[0]);
        });
        // What the genetic term and the labels' weight see of the state.
        std::vector<int> key;
        for (const augrec &r : state) {
            key.push_back(r.group);
            key.push_back(r.imported);
        }
        auto found = genetic_cache.find(key);
        if (found == genetic_cache.end()) {
            auto gen = [&](double g, double gg, double t) {
                return tempered_genetic(state, w, genmodel, g, gg, t, b);
            };
            // The priors are restricted to the support: gamma and gamma_G
            // below 1, tpar below 1 (IS) or gamma * tpar below 1 (TD), and
            // gamma_G below the rate within a group.  The pairs' term is a
            // part in gamma and tpar plus a part in gamma_G, whose integral
            // up to each bound is summed once.
            const double gg0 = 0.05, lo = -12, hi = 2;
            const int n = 601;
            const double du = (hi - lo) / (n - 1);
            std::vector<double> us(n), part(n);
            for (int k = 0; k < n; ++k) {
                us[k] = lo + du * k;
                const double gg = std::exp(us[k]);
                part[k] = gg < 1 ? gen(0.1, gg, 0.5) - gen(0.1, gg0, 0.5) +
                                       log_exp_prior(gg, kRateMeans[2]) + us[k] + std::log(du)
                                 : -INFINITY;
            }
            const fx::LogSumsBelow gg_below(us, part);
            double value = log_integral(-12, 2, 281, [&](double g) {
                if (g >= 1) return -HUGE_VAL;
                return log_exp_prior(g, kRateMeans[1]) + log_integral(-12, 3, 301, [&](double t) {
                           if ((genmodel == 2 ? g * t : t) >= 1) return -HUGE_VAL;
                           return gen(g, gg0, t) + fx::log_label_weight(state, genmodel, t) +
                                  log_exp_prior(t, kRateMeans[3]) +
                                  gg_below.below(fx::order_bound(genmodel, g, t));
                       });
            });
            found = genetic_cache.emplace(key, value).first;
        }
        law[key_of(state)] += std::exp(ll + found->second);
    });
    return normalised(law);
}

// The chain's visits with the rates slice-sampled and the observation terms
// to the power b.
Law joint_run(const SmallWard &w, const LawCase &c, double b) {
    testhost::reset();
    testhost::use_generator(13);
    fx::StateBuilder builder;
    builder.span = w.span;
    builder.genmodel = c.genmodel;
    builder.augmode = c.augmode;
    builder.records = w.start;
    builder.results = w.results;
    builder.seq_pid = w.seq_pid;
    builder.distance = w.distance;
    builder.prior = {1, 1, 1, 1, kRateMeans[0], kRateMeans[1], kRateMeans[2], kRateMeans[3]};
    auto s = builder.build();
    s->settings.kernel = &velquor::exact_kernel();
    s->settings.sampler = velquor::SamplerSettings{velquor::RateUpdate::Slice, 1, 0, true, 1.0};
    s->eval->set_temperature(b);
    for (int k = 0; k < 6; ++k) s->params[k] = s->params_prop[k] = kParams[k];
    Law seen;
    const long iterations = 800000;
    const int steps = 5;
    s->settings.dot_period = s->settings.report_period = 1 << 30;
    for (long it = 0; it < iterations; ++it) {
        // The iteration's updates, then steps with the updates of p, z
        // and beta between them (every other step here, not every 30th,
        // so that they come often on these short sweeps).
        velquor::update_parameters(*s);
        for (int step = 1; step <= steps; ++step) {
            velquor::augmentation_step(*s);
            seen[key_of(s->cur)] += 1.0 / (iterations * steps);
            if (step % 2 == 0) velquor::update_rates_between_steps(*s);
        }
        if (it % 4096 == 0) testhost::clear_console();
    }
    return seen;
}

TEST(ExactKernel, LongRunWithSliceSampledRatesFollowsTheJointLaw) {
    const LawCase cases[] = {
        {"additions and removals, TD", small_ward, 2, 2},
        {"additions and removals, IS", small_ward, 1, 2},
        {"additions and removals of two free patients, no genetic model", two_free_ward, 3, 2},
        {"negative swabs, IS", negative_swabs_ward, 1, 2},
        {"negative swabs, TD", negative_swabs_ward, 2, 2},
    };
    for (const LawCase &c : cases) {
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        Law law = joint_target(w, c.genmodel, c.augmode);
        Law seen = joint_run(w, c, 1);
        const double tv = distance(law, seen);
        const double tv_fixed = distance(target(w, c.genmodel, c.augmode), seen);
        std::printf("exact kernel and slice updates, %s: total variation %.4f on networks "
                    "(%.4f from the law at held rates)\n", c.name, tv, tv_fixed);
        EXPECT_LT(tv, 0.02);
    }
}

// ---- Power posteriors ------------------------------------------------------

// With the tests' and the pairs' terms to a power b, every step and every
// rate update targets the tempered law: at held rates, and integrated over
// the rates (the Gibbs draw of z and the slice updates of the genetic rates
// see only the tempered terms).  At b = 0 the law does not see the data:
// the network's own law on the valid states.
TEST(ExactKernel, TemperedRunsFollowThePowerPosterior) {
    struct Case {
        LawCase law;
        double b;
        bool rates_move;
    };
    const Case cases[] = {
        {{"additions and removals, IS", small_ward, 1, 2}, 0.0, false},
        {{"additions and removals, IS", small_ward, 1, 2}, 0.4, false},
        {{"additions and removals, TD", small_ward, 2, 2}, 0.0, false},
        {{"an unsequenced carrier may join a group, IS", unsequenced_carrier_ward, 1, 2}, 0.3,
         false},
        {{"additions and removals, IS", small_ward, 1, 2}, 0.3, true},
        {{"additions and removals, TD", small_ward, 2, 2}, 0.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.law.name) + ", b = " + std::to_string(c.b) +
                     (c.rates_move ? ", rates slice-sampled" : ", rates held"));
        SmallWard w = c.law.ward();
        double tv, tv_untempered;
        if (c.rates_move) {
            Law seen = joint_run(w, c.law, c.b);
            tv = distance(joint_target(w, c.law.genmodel, c.law.augmode, c.b), seen);
            tv_untempered = distance(joint_target(w, c.law.genmodel, c.law.augmode), seen);
        } else {
            tv = total_variation(w, c.law.genmodel, c.law.augmode, velquor::exact_kernel(),
                                 2000000, 11, c.b).network;
            tv_untempered = distance(target(w, c.law.genmodel, c.law.augmode, false, c.b),
                                     target(w, c.law.genmodel, c.law.augmode));
        }
        std::printf("tempered, %s, b = %.1f: total variation %.4f (%.4f from the posterior)\n",
                    c.law.name, c.b, tv, tv_untempered);
        EXPECT_LT(tv, 0.02);
        // The tempering is visible: the posterior is far from the chain.
        EXPECT_GT(tv_untempered, 0.05);
    }
}

// The IS cases tell the corrected target from the group term's own weight
// of the first importations by far more than the tolerance above.
TEST(ExactKernel, FirstImportationsCorrectionIsVisibleOnTheIsWards) {
    for (const LawCase &c : kLawCases) {
        if (c.genmodel != 1) continue;
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        const double gap = distance(target(w, 1, c.augmode), target(w, 1, c.augmode, true));
        EXPECT_GT(gap, 0.03);
    }
}

// Guards the reference kernel against silent change: its bias is part of
// its established behaviour.  Under IS it never changes the colonised set.
TEST(ExactKernel, ReferenceKernelIsBiasedOnTheSameWards) {
    for (const LawCase &c : kLawCases) {
        SCOPED_TRACE(c.name);
        SmallWard w = c.ward();
        Gap tv = total_variation(w, c.genmodel, c.augmode, velquor::reference_kernel(), 1000000, 11);
        std::printf("reference kernel, %s: total variation %.4f on networks, %.4f on colonised "
                    "sets\n", c.name, tv.network, tv.colonised);
        EXPECT_GT(tv.network, 0.1);
    }
}

}  // namespace
