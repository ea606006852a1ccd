// Whole runs on simulated wards, the sampler's incremental evaluation beside
// the literal functions on the same draws.  One run prints the ratio, stress
// against hospital scale, and a scaling table:
//   velquor_bench --benchmark_filter='Paths|Stress|Scaling'
// Peak memory needs a process of its own (VELQUOR_BENCH_SCALE=hospital for
// the smaller ward, VELQUOR_BENCH_MODEL=IS for IS with moves only):
//   velquor_bench --benchmark_filter=PeakMemory
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "likelihood/evaluator.h"
#include "simulated_ward.h"
#include "test_host.h"

namespace {

using velquor::EvaluationPath;

const char *name_of(EvaluationPath path) {
    switch (path) {
    case EvaluationPath::Incremental: return "incremental";
    case EvaluationPath::Literal: return "literal";
    }
    return "?";
}

double seconds_of(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The process's CPU time: a run is single-threaded, and on a shared machine
// this is steadier than the wall clock, which is kept beside it (the trace
// is written through the kernel, whose time a loaded machine stretches).
struct Seconds {
    double cpu = 0, wall = 0;
};

Seconds seconds_for_both(fx::Ward w, EvaluationPath path, int iterations) {
    testhost::reset();
    testhost::use_generator(7);
    velquor::g_literal_evaluation = path == EvaluationPath::Literal;
    w.n_iter = iterations;
    const double c0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID), w0 = seconds_of(CLOCK_MONOTONIC);
    w.run();
    const double c1 = seconds_of(CLOCK_PROCESS_CPUTIME_ID), w1 = seconds_of(CLOCK_MONOTONIC);
    velquor::g_literal_evaluation = false;
    return {c1 - c0, w1 - w0};
}

double seconds_for(const fx::Ward &w, EvaluationPath path, int iterations) {
    return seconds_for_both(w, path, iterations).cpu;
}

// Set-up (counting the starting state, building the indexes) is left out:
// a run of one iteration is taken off a run of `iterations`.
Seconds both_per_iteration(const fx::Ward &w, EvaluationPath path, int iterations) {
    const Seconds all = seconds_for_both(w, path, iterations);
    const Seconds one = seconds_for_both(w, path, 1);
    return {(all.cpu - one.cpu) / (iterations - 1), (all.wall - one.wall) / (iterations - 1)};
}

double seconds_per_iteration(const fx::Ward &w, EvaluationPath path, int iterations) {
    return both_per_iteration(w, path, iterations).cpu;
}

// The least of a few runs, each clock on its own: what other work on a
// shared machine adds to a run is never negative, so the least is the
// steadiest figure.
constexpr int kRepeats = 5;

Seconds least(Seconds a, Seconds b) { return {std::min(a.cpu, b.cpu), std::min(a.wall, b.wall)}; }

fx::Ward ward(bench::WardShape shape) {
    fx::Ward w = bench::simulated_ward(shape);
    w.prefix = fx::temp_dir();
    return w;
}

// The counters every side-by-side benchmark shows.
void count(benchmark::State &state, double incremental) {
    state.counters["incremental_ms_per_iter"] = 1e3 * incremental;
    state.counters["iter_per_s"] = 1 / incremental;
}

bench::WardShape hospital(int genmodel, int augmode) {
    bench::WardShape s;
    s.genmodel = genmodel;
    s.augmode = augmode;
    return s;
}

bench::WardShape stress(int genmodel, int augmode) {
    bench::WardShape s = hospital(genmodel, augmode);
    s.patients = 1850;
    s.days = 730;
    s.sequences = 1700;
    return s;
}

const char *label(int genmodel, int augmode) {
    return genmodel == 2 ? "TD, augmode 2 (moves, additions, removals)"
                         : augmode == 1 ? "IS, augmode 1 (moves only)" : "IS";
}

// Hospital scale: 2,000 patients, 365 days, 300 sequences, n_aug 50.
void Paths(benchmark::State &state) {
    const int genmodel = static_cast<int>(state.range(0));
    const int augmode = static_cast<int>(state.range(1));
    const fx::Ward w = ward(hospital(genmodel, augmode));
    double inc = 0, lit = 0;
    Seconds both;
    for (auto _ : state) {
        both = both_per_iteration(w, EvaluationPath::Incremental, 2000);
        for (int k = 1; k < kRepeats; ++k)
            both = least(both, both_per_iteration(w, EvaluationPath::Incremental, 2000));
        inc = both.cpu;
        lit = seconds_for(w, EvaluationPath::Literal, 2) / 2;
    }
    count(state, inc);
    state.counters["literal_over_incremental"] = lit / inc;
    state.counters["wall_iter_per_s"] = 1 / both.wall;
    std::printf("hospital scale, %s:\n  incremental %.3f ms/iteration CPU (%.0f per second), "
                "%.3f ms wall (%.0f per second)\n  literal %.2f s, literal/incremental %.0f\n",
                label(genmodel, augmode), 1e3 * inc, 1 / inc, 1e3 * both.wall, 1 / both.wall,
                lit, lit / inc);
}

// Stress scale beside hospital scale, same model and settings.
void Stress(benchmark::State &state) {
    const int genmodel = static_cast<int>(state.range(0));
    const int augmode = static_cast<int>(state.range(1));
    const fx::Ward big = ward(stress(genmodel, augmode));
    const fx::Ward small = ward(hospital(genmodel, augmode));
    double inc = 0, at_hospital = 0;
    for (auto _ : state) {
        // Side by side, turn about, the least of each.
        inc = at_hospital = 1e300;
        for (int k = 0; k < kRepeats; ++k) {
            inc = std::min(inc, seconds_per_iteration(big, EvaluationPath::Incremental, 400));
            at_hospital =
                std::min(at_hospital, seconds_per_iteration(small, EvaluationPath::Incremental, 400));
        }
    }
    count(state, inc);
    state.counters["stress_over_hospital"] = inc / at_hospital;
    std::printf("stress scale (1,850 patients, 730 days, 1,700 sequences), %s:\n"
                "  incremental %.3f ms/iteration (%.0f per second); stress/hospital %.2f\n",
                label(genmodel, augmode), 1e3 * inc, 1 / inc, inc / at_hospital);
}

// Milliseconds per iteration as the ward grows, one size at a time from
// hospital scale.
void Scaling(benchmark::State &state) {
    for (auto _ : state) {
        std::printf("scaling (TD, augmode 2; ms per iteration)\n"
                    "  %-8s %-6s %-6s %-6s %12s\n", "N", "T", "S", "n_aug", "incremental");
        auto row = [](bench::WardShape s) {
            const fx::Ward w = ward(s);
            const double inc = seconds_per_iteration(w, EvaluationPath::Incremental, 100);
            std::printf("  %-8d %-6d %-6d %-6d %12.3f\n", s.patients, s.days, s.sequences,
                        s.n_aug, 1e3 * inc);
            std::fflush(stdout);
        };
        for (int n : {500, 2000, 8000}) {
            bench::WardShape s = hospital(2, 2);
            s.patients = n;
            row(s);
        }
        for (int seqs : {100, 1000, 1800}) {
            bench::WardShape s = hospital(2, 2);
            s.sequences = seqs;
            row(s);
        }
        for (int n_aug : {10, 200}) {
            bench::WardShape s = hospital(2, 2);
            s.n_aug = n_aug;
            row(s);
        }
    }
}

double status_mb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
            return std::atof(line.c_str() + len + 1) / 1024.0;
    return 0;
}

int iterations_for_memory() {
    const char *env = std::getenv("VELQUOR_BENCH_ITERATIONS");
    return env ? std::atoi(env) : 200;
}

// Peak resident memory of a process that builds the stress ward and runs it.
void PeakMemory(benchmark::State &state) {
    const EvaluationPath path = EvaluationPath::Incremental;
    const char *scale = std::getenv("VELQUOR_BENCH_SCALE");
    const bool at_hospital = scale && std::strcmp(scale, "hospital") == 0;
    const char *model = std::getenv("VELQUOR_BENCH_MODEL");
    const bool is = model && std::strcmp(model, "IS") == 0;
    const int genmodel = is ? 1 : 2, augmode = is ? 1 : 2;
    const fx::Ward w = ward(at_hospital ? hospital(genmodel, augmode) : stress(genmodel, augmode));
    const double before = status_mb("VmHWM");
    for (auto _ : state) seconds_for(w, path, iterations_for_memory());
    std::printf("%s scale, %s path: peak RSS %.1f MB (%.1f MB with the ward built, "
                "before the run)\n",
                at_hospital ? "hospital" : "stress", name_of(path), status_mb("VmHWM"), before);
}

}  // namespace

BENCHMARK(Paths)->Args({2, 2})->Args({1, 1})->ArgNames({"genmodel", "augmode"})
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Stress)->Args({2, 2})->Args({1, 1})->ArgNames({"genmodel", "augmode"})
    ->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Scaling)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PeakMemory)->Iterations(1)->Unit(benchmark::kSecond);
