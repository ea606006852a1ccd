// One univariate slice-sampling update (stepping out, then shrinkage: Neal,
// "Slice sampling", Annals of Statistics 2003, figures 3 and 5).  It leaves
// the law with log density f invariant whatever the width, so a width
// chosen badly costs evaluations, never correctness.
#ifndef VELQUOR_SAMPLER_SLICE_H
#define VELQUOR_SAMPLER_SLICE_H

#include <cmath>

#include "host/host.h"
#include "sampler/constants.h"

namespace velquor {

// x0: the current value, fx0 = f(x0); w: the width.  f gives NaN or -inf
// outside the support; both lie outside every slice.  Draws, in order: the
// level, the first interval's position, the split of the step-out budget,
// then one uniform per shrinkage point.  A current value of no finite
// density (which the sampler never holds) is kept and nothing is drawn.
template <class LogDensity>
double slice_update(double x0, double fx0, double w, LogDensity &&f) {
    if (!std::isfinite(fx0)) return x0;
    const double level = fx0 + std::log(host::runif(0.0, 1.0));
    double lo = x0 - w * host::runif(0.0, 1.0);
    double hi = lo + w;
    int left = static_cast<int>(std::floor(kStepOutLimit * host::runif(0.0, 1.0)));
    int right = kStepOutLimit - 1 - left;
    while (left > 0 && level < f(lo)) {
        lo -= w;
        --left;
    }
    while (right > 0 && level < f(hi)) {
        hi += w;
        --right;
    }
    for (int k = 0; k < kShrinkLimit; ++k) {
        const double x1 = lo + host::runif(0.0, 1.0) * (hi - lo);
        if (level < f(x1)) return x1;
        if (x1 < x0)
            lo = x1;
        else
            hi = x1;
    }
    return x0;
}

}  // namespace velquor

#endif
