// The incremental evaluation, counted afresh on arbitrary states, against
// the literal functions: the same values and the same console text on
// random wards, including corrupt ones, where the terms the counts cannot
// vouch for are handed to the literal functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "likelihood/incremental_likelihood.h"
#include "test_host.h"
#include "velquor.h"

namespace {

using velquor::IncrementalLikelihood;

// What a run fixes: the patients, their stays, the results and the sequences.
struct Ward {
    int span = 0;
    std::vector<augrec> base;
    std::vector<int> results, seq_pid, distance;
    int nseq() const { return static_cast<int>(seq_pid.size()); }
    // The counts of arr under genmodel, for a run on this ward.
    IncrementalLikelihood counted(const augrec *arr, int genmodel) const {
        return IncrementalLikelihood(arr, arr, results.data(), distance.data(), seq_pid.data(),
                                     genmodel);
    }
    void install() const {
        fx::set_context(static_cast<int>(base.size()), span, nseq());
    }
};

class Random {
public:
    explicit Random(unsigned seed) : gen_(seed) {}
    int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(gen_); }
    double unit() { return std::uniform_real_distribution<double>(0.001, 0.999)(gen_); }

private:
    std::mt19937 gen_;
};

// corrupt: days outside the study, discharge before admission, out-of-range
// results, missing and repeated result rows, sequences of unknown patients.
Ward random_ward(Random &rnd, bool repeated_pids, bool corrupt) {
    Ward w;
    w.span = rnd.in(4, 18);
    const int n = rnd.in(1, 24);
    const int pid_base = rnd.chance(0.5) ? 1 : 5000;
    for (int i = 0; i < n; ++i) {
        int pid = pid_base + 3 * i;
        if (repeated_pids && i > 0 && rnd.chance(0.3)) pid = w.base[rnd.in(0, i - 1)].pid;
        int adm = rnd.in(1, w.span), dis = rnd.in(adm, w.span);
        if (corrupt && rnd.chance(0.15)) {
            adm = rnd.in(-2, w.span + 3);
            dis = rnd.in(adm - 3, w.span + 4);
        }
        w.base.push_back(fx::uncolonised(pid, adm, dis));
    }
    std::shuffle(w.base.begin(), w.base.end(), std::mt19937(rnd.in(0, 1 << 20)));

    w.results = fx::results_for(w.base, w.span);
    for (int r = 0; r < n; ++r) {
        for (int d = 1; d <= w.span; ++d) {
            int v = rnd.in(-1, 1);
            if (corrupt && rnd.chance(0.02)) v = rnd.chance(0.5) ? 2 : -4;
            fx::set_result(w.results, w.span, r, d, v);
        }
        if (corrupt && rnd.chance(0.1))
            w.results[static_cast<size_t>(r) * (w.span + 1)] =
                rnd.chance(0.5) ? 77777 : w.base[rnd.in(0, n - 1)].pid;
    }

    const int S = rnd.in(0, 14);
    for (int s = 0; s < S; ++s)
        w.seq_pid.push_back(corrupt && rnd.chance(0.1) ? 88888 : w.base[rnd.in(0, n - 1)].pid);
    w.distance.assign(static_cast<size_t>(S) * S, 0);
    for (int j = 0; j < S; ++j)
        for (int k = 0; k < j; ++k) {
            int d = rnd.in(0, 40);
            if (rnd.chance(0.02)) d = rnd.chance(0.5) ? 10000 : 10001;
            w.distance[static_cast<size_t>(j) * S + k] = d;
        }
    return w;
}

// A colonisation for every record, mostly as the sampler keeps them.
std::vector<augrec> random_state(Random &rnd, const Ward &w, bool corrupt) {
    std::vector<augrec> arr = w.base;
    std::vector<int> colonised;
    for (size_t i = 0; i < arr.size(); ++i) {
        augrec &r = arr[i];
        const int kind = rnd.in(0, 2);
        if (kind == 0) {
            r = fx::importation(r.pid, r.adm, r.dis);
            if (!colonised.empty() && rnd.chance(0.4)) r.group = arr[colonised[rnd.in(0, static_cast<int>(colonised.size()) - 1)]].group;
        } else if (kind == 1) {
            const int src = colonised.empty() || rnd.chance(0.2)
                                ? static_cast<int>(rnd.in(0, static_cast<int>(arr.size()) - 1))
                                : colonised[rnd.in(0, static_cast<int>(colonised.size()) - 1)];
            r = fx::acquisition(r.pid, r.adm, r.dis, rnd.in(std::min(r.adm, r.dis), r.dis),
                                arr[src].pid, arr[src].group);
        }
        if (corrupt && rnd.chance(0.15)) {
            switch (rnd.in(0, 4)) {
                case 0: r.coltime = rnd.in(-3, w.span + 4); break;
                case 1: r.coltime = 0; r.source = r.source ? r.source : 1; break;
                case 2: r.group = rnd.chance(0.5) ? 0 : rnd.in(-2, 30); break;
                case 3: r.imported = 2; break;
                case 4: r.coltime = r.dis + rnd.in(1, 3); break;
            }
        }
        if (r.coltime != 0) colonised.push_back(static_cast<int>(i));
    }
    return arr;
}

void random_params(Random &rnd, double *params) {
    for (int i = 0; i < 6; ++i) params[i] = rnd.unit();
    if (rnd.chance(0.05)) params[3 + rnd.in(0, 2)] = 1.0;  // ln(1 - q) = -inf
    if (rnd.chance(0.03)) params[1] = 0.0;
}

bool same_value(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == b) return true;
    return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Runs the literal and the incremental form of one quantity and compares the values
// and the console text.
template <class Literal, class Incremental>
void expect_same(Literal literal, Incremental incremental, const std::string &what) {
    testhost::clear_console();
    const double want = literal();
    const std::string want_console = testhost::console();
    testhost::clear_console();
    const double got = incremental();
    EXPECT_TRUE(same_value(want, got)) << what << ": literal " << want << ", incremental " << got;
    EXPECT_EQ(testhost::console(), want_console) << what;
}

class IncrementalStatesTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

// Hundreds of states on many wards; every quantity and every model.
void compare_on_random_wards(unsigned seed, bool repeated_pids, bool corrupt) {
    Random rnd(seed);
    int with_console = 0;
    for (int run = 0; run < 60; ++run) {
        const Ward w = random_ward(rnd, repeated_pids, corrupt);
        w.install();
        TP = rnd.in(0, 10);
        for (int step = 0; step < 8; ++step) {
            const std::vector<augrec> arr = random_state(rnd, w, corrupt);
            const augrec *a = arr.data();
            double params[6];
            random_params(rnd, params);
            const int n_imports = num_imports(a);
            const std::string at = "seed " + std::to_string(seed) + " run " +
                                   std::to_string(run) + " step " + std::to_string(step);
            testhost::clear_console();
            loglikelihood(params, a, w.distance.data(), w.seq_pid.data(), w.results.data(),
                          n_imports, 1);
            with_console += !testhost::console().empty();
            for (int genmodel : {1, 2, 3}) {
                expect_same(
                    [&] {
                        return loglikelihood(params, a, w.distance.data(), w.seq_pid.data(),
                                             w.results.data(), n_imports, genmodel);
                    },
                    [&] { return w.counted(a, genmodel).loglikelihood(params, n_imports); },
                    at + " loglikelihood, genmodel " + std::to_string(genmodel));
                expect_same(
                    [&] {
                        if (genmodel == 1)
                            return likelihoodgen_IS(a, w.distance.data(), params[3], params[4],
                                                    params[5], w.seq_pid.data());
                        if (genmodel == 2)
                            return likelihoodgen_TD(a, w.distance.data(), params[3], params[4],
                                                    params[5], w.seq_pid.data());
                        return 0.0;
                    },
                    [&] {
                        return w.counted(a, genmodel).genetic_term(params[3], params[4],
                                                                   params[5]);
                    },
                    at + " genetic term, genmodel " + std::to_string(genmodel));
            }
            expect_same([&] { return likelihoodtests(a, params[1], w.results.data()); },
                        [&] { return w.counted(a, 3).tests_term(params[1]); },
                        at + " tests term");
            expect_same([&] { return likelihoodtrans(a, params[2]); },
                        [&] { return w.counted(a, 3).trans_term(params[2]); },
                        at + " transmission term");
            expect_same([&] { return static_cast<double>(Num_FN(a, w.results.data())); },
                        [&] { return static_cast<double>(w.counted(a, 3).num_fn()); },
                        at + " Num_FN");
        }
    }
    // The messages must actually have been exercised.
    EXPECT_GT(with_console, 50);
}

TEST_F(IncrementalStatesTest, MatchesTheLiteralFunctionsOnSoundWards) {
    compare_on_random_wards(101, false, false);
}

TEST_F(IncrementalStatesTest, MatchesTheLiteralFunctionsOnCorruptWards) {
    compare_on_random_wards(202, false, true);
}

TEST_F(IncrementalStatesTest, MatchesTheLiteralFunctionsWithRepeatedPids) {
    compare_on_random_wards(303, true, true);
}

TEST_F(IncrementalStatesTest, EmptyWard) {
    fx::set_context(0, 5, 0);
    TP = 0;
    std::vector<int> none;
    const double params[6] = {0.2, 0.9, 0.5, 0.1, 0.01, 0.4};
    for (int genmodel : {1, 2, 3}) {
        IncrementalLikelihood inc(nullptr, nullptr, none.data(), none.data(), none.data(),
                                  genmodel);
        EXPECT_EQ(inc.loglikelihood(params, 0), 0.0);
        EXPECT_EQ(inc.num_fn(), 0);
    }
    EXPECT_EQ(testhost::console(), "");
}

// A larger ward (long stays, many pairs, mostly silent) exercises the prefix
// sums and the row-by-row pair counts beyond the small random wards.
TEST_F(IncrementalStatesTest, MatchesOnALargeWard) {
    Random rnd(7);
    Ward w;
    w.span = 120;
    for (int p = 1; p <= 300; ++p) {
        const int adm = rnd.in(1, w.span);
        w.base.push_back(fx::uncolonised(p, adm, std::min(w.span, adm + rnd.in(0, 15))));
    }
    w.results = fx::results_for(w.base, w.span);
    for (int s = 0; s < 80; ++s) w.seq_pid.push_back(rnd.in(1, 300));
    w.distance.resize(80 * 80);
    for (int &d : w.distance) d = rnd.in(0, 500);
    w.install();
    TP = 40;
    for (int step = 0; step < 5; ++step) {
        std::vector<augrec> arr = random_state(rnd, w, false);
        // Sequenced patients colonised, so that most rows print nothing.
        for (augrec &r : arr) {
            if (std::count(w.seq_pid.begin(), w.seq_pid.end(), r.pid) == 0) continue;
            if (r.coltime == 0) r = fx::importation(r.pid, r.adm, r.dis);
            if (r.group == 0) r.group = r.pid;
        }
        double params[6] = {0.1, 0.8, 0.02, 0.05, 0.002, 0.3};
        for (int genmodel : {1, 2})
            expect_same(
                [&] {
                    return loglikelihood(params, arr.data(), w.distance.data(), w.seq_pid.data(),
                                         w.results.data(), num_imports(arr.data()), genmodel);
                },
                [&] {
                    return w.counted(arr.data(), genmodel)
                        .loglikelihood(params, num_imports(arr.data()));
                },
                "large ward step " + std::to_string(step));
    }
}

}  // namespace

namespace {

// Every answer the proposals may ask of the followed state, over a grid of
// questions.
std::vector<int> answers(IncrementalLikelihood &inc, const Ward &w) {
    std::vector<int> out;
    const int n = static_cast<int>(w.base.size());
    for (int rank = 0; rank < velquor::RecordIndex::kRanks; ++rank)
        for (int k = 1; k <= n + 1; ++k) {
            int at = -2;
            out.push_back(inc.nth(rank, n, k, at) ? at : -3);
        }
    for (int day = 0; day <= w.span + 1; ++day) {
        int count = -2;
        out.push_back(inc.out_pop(day, count) ? count : -3);
        for (const augrec &r : w.base)
            for (int s = 1; s <= 3; ++s) {
                int at = -2;
                out.push_back(inc.nth_source(n, r.pid, day, s, at) ? at : -3);
            }
    }
    for (int i = 0; i < n; ++i) {
        int limit = -2;
        out.push_back(inc.offspring_limit(w.base[static_cast<size_t>(i)].pid, limit) ? limit : -3);
        const std::vector<int> &d = inc.descendants(i);
        out.insert(out.end(), d.begin(), d.end());
        out.push_back(-4);
        const std::vector<int> &m = inc.members_in_order(w.base[static_cast<size_t>(i)].pid);
        out.insert(out.end(), m.begin(), m.end());
        out.push_back(-5);
    }
    return out;
}

}  // namespace

// A staged proposal's records reach the proposals' index only when a query
// asks about the staged state or the proposal is kept: whichever comes, the
// answers and counts are those of the state counted afresh, before and
// after the stage, kept or undone.
TEST_F(IncrementalStatesTest, QueriesAndCountsFollowAStageKeptOrUndone) {
    Random rnd(404);
    int staged_queries = 0;
    for (int run = 0; run < 40; ++run) {
        const Ward w = random_ward(rnd, false, false);
        w.install();
        const int n = static_cast<int>(w.base.size());
        std::vector<augrec> cur = random_state(rnd, w, false), prop = cur;
        for (int genmodel : {1, 2, 3}) {
            // One evaluation through every round; the arrays keep their storage.
            IncrementalLikelihood inc(cur.data(), prop.data(), w.results.data(), w.distance.data(),
                                      w.seq_pid.data(), genmodel);
            for (int round = 0; round < 8; ++round) {
                const bool query_staged = rnd.chance(0.5), keep = rnd.chance(0.5);
                SCOPED_TRACE("run " + std::to_string(run) + " genmodel " + std::to_string(genmodel) +
                             (query_staged ? " queried" : " not queried") + (keep ? " kept" : " undone"));
                const std::vector<augrec> next = random_state(rnd, w, false);
                std::vector<int> changed;
                for (int i = 0; i < n; ++i)
                    if (rnd.chance(0.3)) {
                        prop[static_cast<size_t>(i)] = next[static_cast<size_t>(i)];
                        changed.push_back(i);
                    }
                IncrementalLikelihood fresh_cur = w.counted(cur.data(), genmodel);
                IncrementalLikelihood fresh_prop = w.counted(prop.data(), genmodel);
                const std::vector<int> before = answers(fresh_cur, w);
                inc.stage(changed);
                if (query_staged) {
                    EXPECT_EQ(answers(inc, w), answers(fresh_prop, w));
                    ++staged_queries;
                }
                if (keep) {
                    inc.accept();
                    cur = prop;
                    EXPECT_TRUE(inc.counts() == fresh_prop.counts());
                    EXPECT_EQ(answers(inc, w), answers(fresh_prop, w));
                } else {
                    inc.reject();
                    prop = cur;
                    EXPECT_TRUE(inc.counts() == fresh_cur.counts());
                    EXPECT_EQ(answers(inc, w), before);
                }
            }
        }
    }
    EXPECT_GT(staged_queries, 100);
}
