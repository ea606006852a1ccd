// The logarithms of the parameters an evaluation takes, kept while the
// parameters keep their values.  The augmentation steps of one iteration
// evaluate hundreds of states at one parameter vector, and a dozen fresh
// logarithms were a sixth of each step.  The values are the ones the terms
// compute from the parameters (likelihood_terms.h, pair_sums.h); a value
// counts as kept only when it is bit for bit the same.
#ifndef VELQUOR_LIKELIHOOD_LOG_CACHE_H
#define VELQUOR_LIKELIHOOD_LOG_CACHE_H

#include <cstring>

#include "likelihood/likelihood_terms.h"
#include "likelihood/pair_sums.h"

namespace velquor {

namespace detail {
template <int N>
bool same_bits(const double (&a)[N], const double (&b)[N]) {
    return std::memcmp(a, b, sizeof a) == 0;
}
}  // namespace detail

// ln x and ln(1 - x).
class CachedLogPair {
public:
    const LogPair &of(double x) {
        const double key[1] = {x};
        if (!set_ || !detail::same_bits(key, key_)) {
            key_[0] = x;
            logs_ = log_pair(x);
            set_ = true;
        }
        return logs_;
    }

private:
    bool set_ = false;
    double key_[1] = {0};
    LogPair logs_{0, 0};
};

// The pair logarithms of one genetic model, and whether the pairs can be
// scored by category at these parameters (sums_by_category).
class CachedPairLogs {
public:
    explicit CachedPairLogs(int genmodel) : genmodel_(genmodel) {}

    struct Entry {
        bool by_category;
        PairLogs logs;
    };
    const Entry &of(double gamma, double gamma_G, double tpar) {
        const double key[3] = {gamma, gamma_G, tpar};
        if (!set_ || !detail::same_bits(key, key_)) {
            std::memcpy(key_, key, sizeof key);
            entry_.by_category = sums_by_category(gamma, gamma_G, tpar, genmodel_);
            entry_.logs = pair_logs(gamma, gamma_G, tpar, genmodel_);
            set_ = true;
        }
        return entry_;
    }

private:
    int genmodel_;
    bool set_ = false;
    double key_[3] = {0, 0, 0};
    Entry entry_{};
};

}  // namespace velquor

#endif
