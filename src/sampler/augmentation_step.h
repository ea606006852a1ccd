// One Metropolis-Hastings update of the augmented data.
#ifndef VELQUOR_SAMPLER_AUGMENTATION_STEP_H
#define VELQUOR_SAMPLER_AUGMENTATION_STEP_H

#include "state/run_state.h"

namespace velquor {

void augmentation_step(RunState &s);

}  // namespace velquor

#endif
