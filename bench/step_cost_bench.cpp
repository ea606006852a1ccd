// Cost of one augmentation step and of a run's start-up as the ward grows
// (2,000 patients over a year, 8,000 over four, 20,000 over ten; stays of
// about a week; sequences scaled with the patients), for IS and TD under
// both kernels, printed side by side with the ratios to the smallest ward;
// and, at 2,000 patients, the step beside the floor of what one step must
// touch (a few uniforms, one stay's days, a few logarithms, the pairs of
// sequences within a group).
//   velquor_bench --benchmark_filter='StepCost|StepFloor'
// VELQUOR_BENCH_SEQUENCES=fixed keeps 300 sequences at every size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "proposal/kernel.h"
#include "sampler/augmentation_step.h"
#include "simulated_ward.h"
#include "test_host.h"

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bench::WardShape shape_of(int patients, int genmodel) {
    bench::WardShape s;
    s.patients = patients;
    s.days = patients == 2000 ? 365 : patients == 8000 ? 1460 : 3650;
    const char *seq = std::getenv("VELQUOR_BENCH_SEQUENCES");
    s.sequences = seq && std::strcmp(seq, "fixed") == 0 ? 300 : 300 * patients / 2000;
    s.genmodel = genmodel;
    s.augmode = 2;
    // A sequenced patient the exact kernel may leave uncolonised would make
    // the genetic term print a line for its pairs at every evaluation.
    s.sequence_positives = true;
    return s;
}

// CPU seconds of a whole run (console captured by the scripted host); the
// ward is not copied, its results alone being patients x days.
double run_seconds(fx::Ward &w, bool exact, int iterations, int n_aug) {
    testhost::reset();
    testhost::use_generator(7);
    w.n_iter = iterations;
    w.n_aug = n_aug;
    const double t0 = cpu_seconds();
    if (exact)
        w.run_exact();
    else
        w.run();
    return cpu_seconds() - t0;
}

struct Cost {
    double startup = 0, step = 0;
};

// The ward's starting state as the sampler's run state after set-up, with
// the colonisations the kernel may remove marked as its start marks them.
std::unique_ptr<fx::OwnedState> state_of(const fx::Ward &w, bool exact) {
    fx::StateBuilder b;
    for (size_t i = 0; i < w.pid.size(); ++i)
        b.records.push_back(augrec{w.adm[i], w.dis[i], w.source[i], w.group[i],
                                   w.coltime[i] > 0 && w.source[i] == w.pid[i] ? 1 : 0,
                                   w.coltime[i], w.pid[i], 0});
    b.span = w.span;
    b.genmodel = w.genmodel;
    b.augmode = w.augmode;
    b.results = w.results;
    b.seq_pid = w.seq_pid;
    b.distance = w.distance;
    const velquor::Kernel &kernel = exact ? velquor::exact_kernel() : velquor::reference_kernel();
    velquor::Study study;
    study.num_patients = static_cast<int>(b.records.size());
    study.studyspan = w.span;
    study.results = w.results.data();
    study.start = b.records;
    kernel.prepare_start(study);
    b.records = study.start;
    auto s = b.build();
    s->settings.kernel = &kernel;
    s->settings.n_aug = static_cast<int>(w.pid.size());
    return s;
}

// CPU seconds per step over `sweeps` sweeps of augmentation steps alone
// (the rates held at their start values), after one sweep untimed.
double step_seconds(const fx::Ward &w, bool exact, int sweeps) {
    testhost::reset();
    testhost::use_generator(7);
    auto s = state_of(w, exact);
    const int n = static_cast<int>(w.pid.size());
    for (int k = 0; k < n; ++k) velquor::augmentation_step(*s);
    const double t0 = cpu_seconds();
    for (int k = 0; k < sweeps * n; ++k) velquor::augmentation_step(*s);
    return (cpu_seconds() - t0) / (static_cast<double>(sweeps) * n);
}

// Start-up: a whole run of one iteration without steps.  A step: the steps
// of a few sweeps timed alone, so that every ward's chain has gone as far
// from its start (the reference kernel's descent walk prints a line
// whenever it gives up, more often the further a chain drifts).  The least
// of a few of each: other work on the machine only adds.
Cost cost_of(fx::Ward &w, bool exact) {
    Cost c{1e300, 1e300};
    for (int k = 0; k < 5; ++k) c.startup = std::min(c.startup, run_seconds(w, exact, 1, 0));
    for (int k = 0; k < 3; ++k) c.step = std::min(c.step, step_seconds(w, exact, 4));
    return c;
}

const char *model_name(int genmodel) { return genmodel == 1 ? "IS" : "TD"; }

void StepCost(benchmark::State &state) {
    std::map<std::string, Cost> at2000;
    for (auto _ : state) {
        std::printf("\n%-5s %-9s %8s %6s %6s %12s %8s %12s %8s\n", "model", "kernel", "patients",
                    "days", "seqs", "step_us", "x2000", "startup_ms", "x2000");
        for (int genmodel : {1, 2})
            for (bool exact : {false, true})
                for (int patients : {2000, 8000, 20000}) {
                    const bench::WardShape shape = shape_of(patients, genmodel);
                    fx::Ward w = bench::simulated_ward(shape);
                    w.prefix = fx::temp_dir();
                    const Cost c = cost_of(w, exact);
                    const std::string key =
                        std::string(model_name(genmodel)) + (exact ? "exact" : "reference");
                    if (patients == 2000) at2000[key] = c;
                    const Cost &base = at2000[key];
                    std::printf("%-5s %-9s %8d %6d %6d %12.3f %8.2f %12.2f %8.2f\n",
                                model_name(genmodel), exact ? "exact" : "reference", patients,
                                shape.days, shape.sequences, 1e6 * c.step, c.step / base.step,
                                1e3 * c.startup, c.startup / base.startup);
                    std::fflush(stdout);
                }
    }
}

BENCHMARK(StepCost)->Iterations(1)->Unit(benchmark::kSecond);

// The floor's parts, timed in a loop as a step would do them once, beside
// the step itself at 2,000 patients.
double floor_seconds(const fx::Ward &w, int genmodel) {
    // The sequenced members of each group, as the genetic term would pair
    // them within the group a step changes.
    std::map<int, std::vector<int>> sequenced;
    for (size_t k = 0; k < w.seq_pid.size(); ++k)
        sequenced[w.group[static_cast<size_t>(w.seq_pid[k] - 1)]].push_back(static_cast<int>(k));
    double pairs = 0;
    for (const auto &g : sequenced) pairs += static_cast<double>(g.second.size());
    const int group_size = static_cast<int>(std::lround(pairs / std::max<size_t>(1, sequenced.size())));
    const size_t S = w.seq_pid.size();
    std::vector<int> census(static_cast<size_t>(w.span) + 2, 3);

    testhost::reset();
    testhost::use_generator(7);
    constexpr int kRounds = 200000;
    volatile double sink = 0;
    const double t0 = cpu_seconds();
    for (int round = 0; round < kRounds; ++round) {
        double u = 0;
        for (int k = 0; k < 4; ++k) u += host::runif(0, 1);  // kind, variant, host, acceptance
        const int adm = 1 + static_cast<int>(u * 80) % (w.span - 8);
        int days = 0;
        for (int d = adm; d < adm + 7; ++d) days += census[static_cast<size_t>(d)];
        double logs = 0;
        for (int k = 0; k < 4; ++k) logs += std::log(u + days + k + 1.0);
        if (genmodel == 1 || genmodel == 2) {
            const size_t first = static_cast<size_t>(round) % std::max<size_t>(1, S - group_size);
            int within = 0;
            for (int a = 0; a < group_size; ++a)
                within += w.distance[(first + static_cast<size_t>(a)) * S + first];
            logs += within;
        }
        sink = sink + logs;
    }
    return (cpu_seconds() - t0) / kRounds;
}

constexpr int kFloorRounds = 15;

void StepFloor(benchmark::State &state) {
    for (auto _ : state) {
        std::printf("\n%-5s %-9s %12s %12s %8s\n", "model", "kernel", "step_us", "floor_us",
                    "ratio");
        for (int genmodel : {1, 2}) {
            fx::Ward w = bench::simulated_ward(shape_of(2000, genmodel));
            w.prefix = fx::temp_dir();
            // The least of many of each, taken in turn: on a shared machine
            // other work only adds, and it comes and goes within seconds.
            double floor = 1e300, steps[2] = {1e300, 1e300};
            for (int k = 0; k < kFloorRounds; ++k) {
                floor = std::min(floor, floor_seconds(w, genmodel));
                for (bool exact : {false, true})
                    steps[exact] = std::min(steps[exact], step_seconds(w, exact, 4));
            }
            for (bool exact : {false, true}) {
                const double step = steps[exact];
                std::printf("%-5s %-9s %12.3f %12.3f %8.2f\n", model_name(genmodel),
                            exact ? "exact" : "reference", 1e6 * step, 1e6 * floor, step / floor);
                std::fflush(stdout);
            }
        }
    }
}

BENCHMARK(StepFloor)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

namespace {

// One run for a profiler: VELQUOR_BENCH_RUN="genmodel exact patients
// iterations n_aug", e.g. "1 1 20000 3 20000".  VELQUOR_BENCH_PREFIX: the
// folder of the trace, where the console is written too (console.txt), to
// compare two builds' runs byte for byte.
void OneRun(benchmark::State &state) {
    int genmodel = 1, exact = 1, patients = 20000, iterations = 3, n_aug = 20000;
    if (const char *run = std::getenv("VELQUOR_BENCH_RUN"))
        std::sscanf(run, "%d %d %d %d %d", &genmodel, &exact, &patients, &iterations, &n_aug);
    fx::Ward w = bench::simulated_ward(shape_of(patients, genmodel));
    const char *prefix = std::getenv("VELQUOR_BENCH_PREFIX");
    w.prefix = prefix ? std::string(prefix) + "/" : fx::temp_dir();
    for (auto _ : state) state.counters["s"] = run_seconds(w, exact != 0, iterations, n_aug);
    if (prefix) {
        FILE *f = std::fopen((w.prefix + "console.txt").c_str(), "w");
        if (f) {
            const std::string text = testhost::console();
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
}

BENCHMARK(OneRun)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

#include <malloc.h>

#include "ward/results_index.h"

namespace {

// Heap bytes the run's results index takes at 20,000 patients over ten
// years, as allocated (the caller's dense matrix is the caller's).
void ResultsMemory(benchmark::State &state) {
    fx::Ward w = bench::simulated_ward(shape_of(20000, 2));
    std::vector<augrec> arr;
    for (size_t i = 0; i < w.pid.size(); ++i)
        arr.push_back(augrec{w.adm[i], w.dis[i], w.source[i], w.group[i],
                             w.source[i] == w.pid[i] ? 1 : 0, w.coltime[i], w.pid[i], 0});
    fx::set_context(static_cast<int>(arr.size()), w.span);
    long long results = 0;
    for (size_t row = 0; row < arr.size(); ++row)
        for (int d = 1; d <= w.span; ++d)
            results += w.results[row * (static_cast<size_t>(w.span) + 1) + static_cast<size_t>(d)] != -1;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        velquor::ResultsIndex index(w.results.data(), arr.data());
        const size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        const double mb = static_cast<double>(after - before) / (1 << 20);
        std::printf("\nresults index at %zu patients x %d days (%lld results): %.2f MB; the "
                    "caller's matrix %.1f MB\n",
                    arr.size(), w.span, results, mb,
                    static_cast<double>(w.results.size()) * sizeof(int) / (1 << 20));
        state.counters["index_MB"] = mb;
    }
}

BENCHMARK(ResultsMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
