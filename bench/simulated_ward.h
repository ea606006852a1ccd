// Wards simulated like the hospital studies users bring: stays of about a
// week, importations and acquisitions from patients colonised and present
// on the day, screening on admission and every three days, and sequences
// of colonised patients, close within a group and far across groups.  The
// starting network is the simulated one.
#ifndef VELQUOR_BENCH_SIMULATED_WARD_H
#define VELQUOR_BENCH_SIMULATED_WARD_H

#include <algorithm>
#include <random>
#include <vector>

#include "fixtures.h"
#include "sampler_fixture.h"
#include "ward/census_rules.h"

namespace bench {

struct WardShape {
    int patients = 2000;
    int days = 365;
    int sequences = 300;
    int n_aug = 50;
    int genmodel = 2;
    int augmode = 2;
    unsigned seed = 11;
    // Sequences only of patients with a positive result, as a laboratory
    // sequences its positive swabs.
    bool sequence_positives = false;
};

inline fx::Ward simulated_ward(const WardShape &shape) {
    std::mt19937 gen(shape.seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    auto chance = [&](double p) { return std::bernoulli_distribution(p)(gen); };
    const int n = shape.patients, T = shape.days;

    std::vector<int> adm(static_cast<size_t>(n));
    for (int &a : adm) a = in(1, T - 1);
    std::sort(adm.begin(), adm.end());
    std::geometric_distribution<int> stay(1.0 / 7.0);
    std::vector<augrec> recs;
    std::vector<int> colonised;  // positions
    for (int p = 0; p < n; ++p) {
        const int a = adm[static_cast<size_t>(p)];
        const int d = std::min(T, a + stay(gen));
        augrec r = fx::uncolonised(p + 1, a, d);
        const double u = std::uniform_real_distribution<double>(0, 1)(gen);
        if (u < 0.10) {
            r = fx::importation(p + 1, a, d);
        } else if (u < 0.25) {
            const int t = in(a, d);
            std::vector<int> sources;
            for (int c : colonised)
                if (recs[static_cast<size_t>(c)].dis >= t &&
                    velquor::in_colonised_population(recs[static_cast<size_t>(c)], t))
                    sources.push_back(c);
            if (!sources.empty()) {
                const augrec &s = recs[static_cast<size_t>(
                    sources[static_cast<size_t>(in(0, static_cast<int>(sources.size()) - 1))])];
                r = fx::acquisition(p + 1, a, d, t, s.pid, s.group);
            }
        }
        if (r.coltime > 0) colonised.push_back(p);
        recs.push_back(r);
    }

    fx::Ward w;
    w.span = T;
    w.genmodel = shape.genmodel;
    w.augmode = shape.augmode;
    w.n_aug = shape.n_aug;
    w.print_exp = 8;
    for (const augrec &r : recs) w.add(r);
    const size_t width = static_cast<size_t>(T) + 1;
    std::vector<char> positive(recs.size(), 0);
    for (size_t row = 0; row < recs.size(); ++row) {
        const augrec &r = recs[row];
        for (int d = r.adm; d <= r.dis; d += 3) {
            const bool carrier = r.coltime > 0 && d >= r.coltime;
            const int value = carrier && chance(0.8) ? 1 : 0;
            w.results[row * width + static_cast<size_t>(d)] = value;
            positive[row] = positive[row] || value == 1;
        }
    }

    if (shape.sequence_positives)
        colonised.erase(std::remove_if(colonised.begin(), colonised.end(),
                                       [&](int c) { return !positive[static_cast<size_t>(c)]; }),
                        colonised.end());
    std::shuffle(colonised.begin(), colonised.end(), gen);
    for (int s = 0; s < shape.sequences && !colonised.empty(); ++s)
        w.seq_pid.push_back(recs[static_cast<size_t>(colonised[s % colonised.size()])].pid);
    const size_t S = w.seq_pid.size();
    w.distance.assign(S * S, 0);
    for (size_t j = 0; j < S; ++j)
        for (size_t k = 0; k < j; ++k) {
            const bool close = recs[static_cast<size_t>(w.seq_pid[j] - 1)].group ==
                               recs[static_cast<size_t>(w.seq_pid[k] - 1)].group;
            w.distance[j * S + k] = w.distance[k * S + j] = close ? in(0, 15) : in(50, 300);
        }
    return w;
}

}  // namespace bench

#endif
