// Seconds per iteration of a whole run at hospital scale, with the
// incremental evaluation and with the literal one, measured side by side on the same
// draws, and the exact kernel beside them.  Run: velquor_bench --benchmark_filter=FullRun
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "fixtures.h"
#include "likelihood/evaluator.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

// 2,000 patients over a year, stays of about a week, 300 sequences.
fx::Ward hospital(int genmodel, int augmode) {
    std::mt19937 rng(42);
    fx::Ward w;
    w.span = 365;
    w.genmodel = genmodel;
    w.augmode = augmode;
    w.n_aug = 50;
    w.print_exp = 6;
    std::vector<augrec> recs;
    for (int p = 1; p <= 2000; ++p) {
        int adm = 1 + static_cast<int>(rng() % 358);
        int dis = std::min(365, adm + 3 + static_cast<int>(rng() % 8));
        if (rng() % 100 < 12) {
            recs.push_back(fx::importation(p, adm, dis));
        } else {
            recs.push_back(fx::uncolonised(p, adm, dis));
        }
    }
    for (const augrec &r : recs) w.add(r);
    int sequenced = 0;
    for (const augrec &r : recs) {
        if (r.coltime == 0) continue;
        for (int d = r.coltime; d <= r.dis; ++d)
            if (rng() % 2 == 0) w.set_result(r.pid, d, rng() % 5 == 0 ? 0 : 1);
        if (sequenced < 300) {
            w.seq_pid.push_back(r.pid);
            ++sequenced;
        }
    }
    for (const augrec &r : recs)
        if (r.coltime == 0)
            for (int d = r.adm; d <= r.dis; ++d)
                if (rng() % 2 == 0) w.set_result(r.pid, d, 0);
    const int s = static_cast<int>(w.seq_pid.size());
    w.distance.assign(static_cast<size_t>(s) * s, 0);
    for (int j = 0; j < s; ++j)
        for (int k = 0; k < j; ++k)
            w.distance[j * s + k] = w.distance[k * s + j] = static_cast<int>(rng() % 40);
    return w;
}

double seconds_per_iteration(fx::Ward w, bool literal, int iterations, bool exact = false) {
    testhost::reset();
    testhost::use_generator(7);
    velquor::g_literal_evaluation = literal;
    w.n_iter = iterations;
    auto t0 = std::chrono::steady_clock::now();
    if (exact)
        w.run_exact();
    else
        w.run();
    auto t1 = std::chrono::steady_clock::now();
    velquor::g_literal_evaluation = false;
    return std::chrono::duration<double>(t1 - t0).count() / iterations;
}

void FullRun(benchmark::State &state) {
    const int genmodel = static_cast<int>(state.range(0));
    const int augmode = static_cast<int>(state.range(1));
    fx::Ward w = hospital(genmodel, augmode);
    w.prefix = fx::temp_dir();
    double fast = 0, literal = 0, exact = 0;
    int rounds = 0;
    for (auto _ : state) {
        fast += seconds_per_iteration(w, false, 20);
        literal += seconds_per_iteration(w, true, 2);
        exact += seconds_per_iteration(w, false, 20, true);
        ++rounds;
    }
    state.counters["fast_s_per_iter"] = fast / rounds;
    state.counters["literal_s_per_iter"] = literal / rounds;
    state.counters["speedup"] = literal / fast;
    // The exact kernel on the same ward and draws, for comparison.
    state.counters["exact_s_per_iter"] = exact / rounds;
}

BENCHMARK(FullRun)
    ->Args({1, 1})
    ->Args({2, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->ArgNames({"genmodel", "augmode"});

}  // namespace
