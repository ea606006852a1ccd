/*
 * Turns a flat vector of doubles into typed settings for the rate updates, and packs what the
 * slice updates learn into such a vector and back. check_sampler_settings must pass before
 * read_sampler_settings runs, since the reader casts and compares without testing anything. The
 * two adaptation functions share one layout, so a change to either needs the same change in the
 * other.
 */
#include "sampler/sampler_settings.h"

#include <cmath>

#include "sampler/constants.h"

namespace velquor {
namespace {

// NaN and infinities fail at isfinite; for a range of 1 to 5, 3.0 passes and 2.5 fails, its floor
// being 2.
bool whole_in(double x, double lo, double hi) {
    return std::isfinite(x) && x == std::floor(x) && x >= lo && x <= hi;
}

}  // namespace

std::string check_sampler_settings(const double *v) {
    if (!whole_in(v[kSetMethod], 0, 1)) return "the sampler's method must be 0 or 1.";
    if (!whole_in(v[kSetSweeps], 1, kMaxSweeps))
        return "the sampler's sweeps must be a whole number from 1 to " +
               std::to_string(kMaxSweeps) + ".";
    // The bound is the largest 32-bit int, so the reader's cast cannot overflow.
    if (!whole_in(v[kSetWarmup], 0, 2147483647.0))
        return "the sampler's warm-up must be a whole number of iterations, 0 or more.";
    if (!whole_in(v[kSetPairCoords], 0, 1)) return "the sampler's pair coordinates must be 0 or 1.";
    const double w = v[kSetStartWidth];
    if (!(std::isfinite(w) && w >= kMinWidth && w <= kMaxWidth))
        return "the sampler's starting width must be a number from " + std::to_string(kMinWidth) +
               " to " + std::to_string(kMaxWidth) + ".";
    const double b = v[kSetTemperature];
    if (!(std::isfinite(b) && b >= 0 && b <= 1)) return "the sampler's temperature must be a number from 0 to 1.";
    return std::string();
}

SamplerSettings read_sampler_settings(const double *v) {
    SamplerSettings s;
    s.method = v[kSetMethod] == 1 ? RateUpdate::Slice : RateUpdate::RandomWalk;
    s.sweeps = static_cast<int>(v[kSetSweeps]);
    s.warmup = static_cast<int>(v[kSetWarmup]);
    s.pair_coords = v[kSetPairCoords] == 1;
    s.start_width = v[kSetStartWidth];
    s.temperature = v[kSetTemperature];
    return s;
}

void write_adaptation(const SliceAdaptation &a, double *v) {
    for (int k = 0; k < kNumRateCoords; ++k) v[k] = a.moved[k];
    v[kNumRateCoords] = a.moves;
}

SliceAdaptation read_adaptation(const double *v) {
    SliceAdaptation a;
    for (int k = 0; k < kNumRateCoords; ++k) a.moved[k] = v[k];
    a.moves = v[kNumRateCoords];
    return a;
}

}  // namespace velquor
