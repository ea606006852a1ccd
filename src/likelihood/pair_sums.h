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

// The pair sum of likelihoodgen_IS (genmodel 1) or likelihoodgen_TD (2).
inline double pair_sum(const PairTotals &t, double gamma, double gamma_G, double tpar,
                       int genmodel) {
    const long long *n = t.pairs, *D = t.distance;
    double sum = 0.0;
    if (genmodel == kModelTD) {
        sum += category_sum(n[kSamePatient], D[kSamePatient], std::log(gamma), std::log(1 - gamma));
        sum += category_sum(n[kSameGroup], D[kSameGroup], std::log(gamma) + std::log(tpar),
                            std::log(1 - gamma * tpar));
        sum += category_sum(n[kOtherGroup], D[kOtherGroup], std::log(gamma_G),
                            std::log(1 - gamma_G));
        return sum;
    }
    sum += category_sum(n[kSamePatient] + n[kSameGroup], D[kSamePatient] + D[kSameGroup],
                        std::log(gamma), std::log(1 - gamma));
    sum += category_sum(n[kOtherGroup], D[kOtherGroup], std::log(gamma_G), std::log(1 - gamma_G));
    return sum;
}

}  // namespace velquor

#endif
