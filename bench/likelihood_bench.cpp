// One literal loglikelihood against one FastLikelihood::loglikelihood on a
// hospital-sized state: 2,000 patients over a year, stays of about a week,
// 300 sequences.  BM_LiteralOverFast reports the ratio measured in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "fixtures.h"
#include "likelihood/fast_likelihood.h"
#include "test_host.h"
#include "velquor.h"
#include "ward/census_rules.h"

namespace {

constexpr int kPatients = 2000, kDays = 365, kSequences = 300;

struct Hospital {
    std::vector<augrec> arr;
    std::vector<int> results, seq_pid, distance;
    int n_imports = 0;
    const double params[6] = {0.08, 0.85, 0.004, 0.05, 0.002, 0.3};

    Hospital() {
        std::mt19937 gen(2024);
        auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        auto chance = [&](double p) { return std::bernoulli_distribution(p)(gen); };

        std::vector<int> adm(kPatients);
        for (int &a : adm) a = in(1, kDays - 12);
        std::sort(adm.begin(), adm.end());
        for (int p = 0; p < kPatients; ++p)
            arr.push_back(fx::uncolonised(p + 1, adm[p], adm[p] + in(1, 12)));

        // In admission order: importations found or join groups, acquisitions
        // take a source present and colonised on their day.
        std::vector<int> colonised;
        for (augrec &r : arr) {
            const double u = std::uniform_real_distribution<double>(0, 1)(gen);
            if (u < 0.1) {
                r = fx::importation(r.pid, r.adm, r.dis);
                if (!colonised.empty() && chance(0.3))
                    r.group = arr[colonised[in(0, static_cast<int>(colonised.size()) - 1)]].group;
                colonised.push_back(r.pid - 1);
            } else if (u < 0.22) {
                const int t = in(r.adm, r.dis);
                std::vector<int> sources;
                for (int c : colonised)
                    if (velquor::in_colonised_population(arr[c], t)) sources.push_back(c);
                if (sources.empty()) continue;
                const augrec &s = arr[sources[in(0, static_cast<int>(sources.size()) - 1)]];
                r = fx::acquisition(r.pid, r.adm, r.dis, t, s.pid, s.group);
                colonised.push_back(r.pid - 1);
            }
        }
        for (const augrec &r : arr) n_imports += r.imported == 1;

        fx::set_context(kPatients, kDays, kSequences);
        results = fx::results_for(arr, kDays, -1);
        for (int p = 0; p < kPatients; ++p)
            for (int d = arr[p].adm; d <= arr[p].dis; d += 3) {
                const bool carrier = arr[p].coltime != 0 && d >= arr[p].coltime;
                fx::set_result(results, kDays, p, d, carrier && chance(0.85) ? 1 : 0);
            }
        TP = Num_TP(arr.data(), results.data());

        std::shuffle(colonised.begin(), colonised.end(), gen);
        for (int s = 0; s < kSequences; ++s)
            seq_pid.push_back(arr[colonised[s % colonised.size()]].pid);
        distance.assign(static_cast<size_t>(kSequences) * kSequences, 0);
        for (int j = 0; j < kSequences; ++j)
            for (int k = 0; k < j; ++k) {
                const bool close = arr[seq_pid[j] - 1].group == arr[seq_pid[k] - 1].group;
                distance[static_cast<size_t>(j) * kSequences + k] =
                    close ? in(0, 25) : in(200, 9000);
            }
    }

    double literal(int genmodel) const {
        return loglikelihood(params, arr.data(), distance.data(), seq_pid.data(), results.data(),
                             n_imports, genmodel);
    }
};

const Hospital &hospital() {
    static const Hospital h;
    fx::set_context(kPatients, kDays, kSequences);
    return h;
}

velquor::FastLikelihood &fast_for(const Hospital &h) {
    static velquor::FastLikelihood fast(h.arr.data(), h.results.data(), h.distance.data(),
                                        h.seq_pid.data());
    return fast;
}

void BM_Literal(benchmark::State &state) {
    const Hospital &h = hospital();
    const int genmodel = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.literal(genmodel));
        testhost::clear_console();
    }
}

void BM_Fast(benchmark::State &state) {
    const Hospital &h = hospital();
    velquor::FastLikelihood &fast = fast_for(h);
    const int genmodel = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(fast.loglikelihood(h.params, h.arr.data(), h.n_imports, genmodel));
        testhost::clear_console();
    }
}

template <class F>
double seconds_per_call(F f, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(f());
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

// Both paths timed back to back in every iteration; the counters hold the
// mean cost of each and their ratio.
void BM_LiteralOverFast(benchmark::State &state) {
    const Hospital &h = hospital();
    velquor::FastLikelihood &fast = fast_for(h);
    const int genmodel = static_cast<int>(state.range(0));
    double literal_s = 0, fast_s = 0;
    double worst_gap = 0;
    for (auto _ : state) {
        double a = 0, b = 0;
        literal_s += seconds_per_call([&] { return a = h.literal(genmodel); }, 1);
        fast_s += seconds_per_call(
            [&] { return b = fast.loglikelihood(h.params, h.arr.data(), h.n_imports, genmodel); },
            200);
        worst_gap = std::max(worst_gap, std::fabs(a - b) / std::fabs(a));
        testhost::clear_console();
    }
    state.counters["literal_ms"] = 1e3 * literal_s / state.iterations();
    state.counters["fast_us"] = 1e6 * fast_s / state.iterations();
    state.counters["ratio"] = literal_s / fast_s;
    state.counters["rel_gap"] = worst_gap;
    std::printf("genmodel %d: literal %.3f ms, fast %.2f us, ratio %.0f, relative gap %.2g\n",
                genmodel, 1e3 * literal_s / state.iterations(), 1e6 * fast_s / state.iterations(),
                literal_s / fast_s, worst_gap);
}

}  // namespace

BENCHMARK(BM_Literal)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fast)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiteralOverFast)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(10);
