// The genetic log-likelihood: every pair of sequences whose later member
// belongs to a colonised patient, scored by a geometric law on its distance.
#include <cstddef>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"
#include "velquor.h"
#include "ward/group_lookup.h"

namespace {

// Calls score(d, g1, g2, same_patient) for every scored pair in the order
// records, then later sequence j, then earlier sequence k, printing each
// pair's messages before it is scored.
template <class Score>
void visit_scored_pairs(const augrec *arr, const int *distance, const int *seq_pid,
                        Score score) {
    const int S = num_sequences;
    for (int i = 0; i < num_patients; ++i) {
        if (arr[i].coltime <= 0 || S <= 0) continue;
        const int P = arr[i].pid;
        for (int j = 1; j < S; ++j) {
            if (seq_pid[j] != P) continue;
            const int *row = distance + static_cast<std::size_t>(j) * S;
            for (int k = 0; k < j; ++k) {
                const int d = row[k];
                if (d > velquor::kExtremeDistance)
                    velquor::report_extreme_distance(j, k, seq_pid[j]);
                const velquor::GroupPair g = velquor::lookup_groups(arr, P, seq_pid[k]);
                if (g.first == 0 || g.second == 0)
                    velquor::report_group_not_found(P, seq_pid[k], g.first, g.second);
                score(d, g.first, g.second, seq_pid[k] == P);
            }
        }
    }
}

}  // namespace

extern "C" double likelihoodgen_IS(const augrec *arr, const int *distance, double gamma,
                                   double gamma_G, double tpar, const int *seq_pid) {
    double sum = 0.0;
    visit_scored_pairs(arr, distance, seq_pid, [&](int d, int g1, int g2, bool) {
        sum += velquor::pair_term(g1 == g2 ? gamma : gamma_G, d);
    });
    return sum + velquor::group_term(tot_groups(arr), num_imports(arr), tpar);
}

extern "C" double likelihoodgen_TD(const augrec *arr, const int *distance, double gamma,
                                   double gamma_G, double tpar, const int *seq_pid) {
    double sum = 0.0;
    visit_scored_pairs(arr, distance, seq_pid, [&](int d, int g1, int g2, bool same_patient) {
        if (g1 != g2)
            sum += velquor::pair_term(gamma_G, d);
        else if (same_patient)
            sum += velquor::pair_term(gamma, d);
        else
            sum += velquor::shared_group_pair_term(gamma, tpar, d);
    });
    return sum;
}
