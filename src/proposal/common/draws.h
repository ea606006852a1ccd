// Random integers and coins as the sampler draws them.
#ifndef VELQUOR_PROPOSAL_COMMON_DRAWS_H
#define VELQUOR_PROPOSAL_COMMON_DRAWS_H

#include <climits>
#include <cmath>

#include "host/host.h"

namespace velquor {

// floor(runif(lo, hi + 1)): every whole number from lo to hi equally likely.
// An empty range (hi = lo - 1) returns lo without drawing, as R's runif
// does; a value that does not fit an int (NaN from an inverted range) maps
// to INT_MIN rather than to undefined behaviour.
inline int uniform_int(int lo, int hi) {
    double x = std::floor(host::runif(static_cast<double>(lo),
                                      static_cast<double>(hi) + 1.0));
    if (!(x >= static_cast<double>(INT_MIN) && x <= static_cast<double>(INT_MAX)))
        return INT_MIN;
    return static_cast<int>(x);
}

inline bool coin(double threshold) { return host::runif(0.0, 1.0) < threshold; }

}  // namespace velquor

#endif
