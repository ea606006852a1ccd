// The genetic pair sum from the pair counts and distance sums of each
// category, written once for every evaluator that scores by category.
#ifndef VELQUOR_LIKELIHOOD_PAIR_SUMS_H
#define VELQUOR_LIKELIHOOD_PAIR_SUMS_H

#include <cmath>

#include "likelihood/model.h"
#include "likelihood/pair_table.h"

namespace velquor {

// n pairs with distance sum D under the pair term ln q + d ln(1 - q), with
// log_q standing for ln q: n ln q + D ln(1 - q).  An empty category adds
// nothing, as no pair term is evaluated for it.
inline double category_sum(long long n, long long D, double log_q, double log_1mq) {
    if (n == 0) return 0.0;
    return static_cast<double>(n) * log_q + static_cast<double>(D) * log_1mq;
}

// With ln(1 - q) infinite, d ln(1 - q) is NaN for d = 0 but not for the
// distance sum, so only pair-by-pair scoring gives the right value.  A NaN
// logarithm makes both NaN and needs no care.
inline bool sums_by_category(double gamma, double gamma_G, double tpar, int genmodel) {
    if (std::isinf(std::log(1 - gamma)) || std::isinf(std::log(1 - gamma_G))) return false;
    return genmodel != kModelTD || !std::isinf(std::log(1 - gamma * tpar));
}

// ln q and ln(1 - q) of the pair law of each category: under TD the same
// patient, the same group (q = gamma tpar) and other groups; under IS the
// first two share gamma.
struct PairLogs {
    double log_q[3], log_1mq[3];  // by kSamePatient, kSameGroup, kOtherGroup
};

inline PairLogs pair_logs(double gamma, double gamma_G, double tpar, int genmodel) {
    PairLogs l;
    l.log_q[kSamePatient] = std::log(gamma);
    l.log_1mq[kSamePatient] = std::log(1 - gamma);
    if (genmodel == kModelTD) {
        l.log_q[kSameGroup] = std::log(gamma) + std::log(tpar);
        l.log_1mq[kSameGroup] = std::log(1 - gamma * tpar);
    } else {
        l.log_q[kSameGroup] = l.log_q[kSamePatient];
        l.log_1mq[kSameGroup] = l.log_1mq[kSamePatient];
    }
    l.log_q[kOtherGroup] = std::log(gamma_G);
    l.log_1mq[kOtherGroup] = std::log(1 - gamma_G);
    return l;
}

// The pair sum of likelihoodgen_IS (genmodel 1) or likelihoodgen_TD (2).
inline double pair_sum(const PairTotals &t, const PairLogs &l, int genmodel) {
    const long long *n = t.pairs, *D = t.distance;
    double sum = 0.0;
    auto add = [&](int c, long long pairs, long long distance) {
        sum += category_sum(pairs, distance, l.log_q[c], l.log_1mq[c]);
    };
    if (genmodel == kModelTD) {
        add(kSamePatient, n[kSamePatient], D[kSamePatient]);
        add(kSameGroup, n[kSameGroup], D[kSameGroup]);
    } else {
        add(kSamePatient, n[kSamePatient] + n[kSameGroup], D[kSamePatient] + D[kSameGroup]);
    }
    add(kOtherGroup, n[kOtherGroup], D[kOtherGroup]);
    return sum;
}

inline double pair_sum(const PairTotals &t, double gamma, double gamma_G, double tpar,
                       int genmodel) {
    return pair_sum(t, pair_logs(gamma, gamma_G, tpar, genmodel), genmodel);
}

}  // namespace velquor

#endif
