// The caller's vector of settings of the rate updates (state/rate_settings.h),
// read once, and the carried form of what the updates learn in the warm-up,
// which a chain run in parts hands from one part to the next.
#ifndef VELQUOR_SAMPLER_SAMPLER_SETTINGS_H
#define VELQUOR_SAMPLER_SAMPLER_SETTINGS_H

#include <string>

#include "state/rate_settings.h"

namespace velquor {

// Why the vector cannot be run; empty when it can.
std::string check_sampler_settings(const double *v);
SamplerSettings read_sampler_settings(const double *v);

void write_adaptation(const SliceAdaptation &a, double *v);
SliceAdaptation read_adaptation(const double *v);

}  // namespace velquor

#endif
