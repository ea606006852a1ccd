// The slice sampler of rates_between_steps.h.
#ifndef VELQUOR_SAMPLER_RATES_BETWEEN_STEPS_IMPL_H
#define VELQUOR_SAMPLER_RATES_BETWEEN_STEPS_IMPL_H

#include <cmath>

#include "host/host.h"

namespace velquor {

// Draws a log level under the density at x, places an interval of width w at random around x,
// steps it out, then shrinks it towards x until a point lies above the level.
template <class LogDensity>
double slice_sample(double x, double w, LogDensity f) {
    if (!(w > 0.0) || !std::isfinite(w)) return x;
    auto g = [&](double v) { return v > 0.0 ? f(v) : -INFINITY; };
    const double level = g(x) + std::log(host::runif(0.0, 1.0));
    double left = x - w * host::runif(0.0, 1.0), right = left + w;
    // The stepping-out budget is split at random between the sides: with kSliceSteps 10 and a draw
    // of 0.37, j is 3 and k is 6.
    int j = static_cast<int>(std::floor(kSliceSteps * host::runif(0.0, 1.0)));
    int k = kSliceSteps - 1 - j;
    while (j-- > 0 && level < g(left)) left -= w;
    while (k-- > 0 && level < g(right)) right += w;
    if (left < 0.0) left = 0.0;  // g is -inf there: the shrinkage would cut it away
    for (int shrink = 0; shrink < kSliceShrinks; ++shrink) {
        const double v = left + (right - left) * host::runif(0.0, 1.0);
        if (level < g(v)) return v;
        if (v < x)
            left = v;
        else
            right = v;
    }
    return x;
}

}  // namespace velquor

#endif
