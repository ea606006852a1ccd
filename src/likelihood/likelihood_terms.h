// The formulas of the log-likelihood, written once so that the literal
// functions and the fast evaluator do the same floating-point work.  Every
// product is evaluated even when a count is 0: 0 * ln p is -0, and 0 * ln 0
// is NaN, and callers see exactly that.
#ifndef VELQUOR_LIKELIHOOD_TERMS_H
#define VELQUOR_LIKELIHOOD_TERMS_H

#include <cmath>

namespace velquor {

// Distances above this are reported, then scored like any other.
constexpr int kExtremeDistance = 10000;

// ln x and ln(1 - x) of a rate or probability x.  The incremental
// evaluation keeps them while x keeps its value (likelihood/log_cache.h);
// the terms below take them so that both ways do the same work.
struct LogPair {
    double log_x, log_1mx;
};
inline LogPair log_pair(double x) { return LogPair{std::log(x), std::log(1 - x)}; }

inline double import_term(const LogPair &p, int n_imports, int n_patients) {
    return n_imports * p.log_x + (n_patients - n_imports) * p.log_1mx;
}
inline double import_term(double p, int n_imports, int n_patients) {
    return import_term(log_pair(p), n_imports, n_patients);
}

inline double tests_term_of(int tp, int fn, const LogPair &z) {
    return tp * z.log_x + fn * z.log_1mx;
}
inline double tests_term_of(int tp, int fn, double z) { return tests_term_of(tp, fn, log_pair(z)); }

// An acquisition on a day with colonised population c: the chance of being
// colonised that day, times the chance of this particular source.
inline double acquisition_term(double beta, int c) {
    return std::log(1 - std::exp(-beta * c)) - std::log(static_cast<double>(c));
}

// Geometric law on the distance of one pair.
inline double pair_term(double q, int d) {
    return std::log(q) + d * std::log(1 - q);
}

// Model 2, two patients of one group: the rate is gamma * tpar.
inline double shared_group_pair_term(double gamma, double tpar, int d) {
    return std::log(gamma) + std::log(tpar) + d * std::log(1 - gamma * tpar);
}

// Model 1: how the importations fall into groups.
inline double group_term(int groups, int imports, const LogPair &tpar) {
    return groups * tpar.log_x + (imports - groups) * tpar.log_1mx;
}
inline double group_term(int groups, int imports, double tpar) {
    return group_term(groups, imports, log_pair(tpar));
}

}  // namespace velquor

#endif
