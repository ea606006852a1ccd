// The reference kernel: the model's established augmentation proposals,
// kept draw for draw, with the ratios of proposal/reference/lpr_*.cpp.
#ifndef VELQUOR_PROPOSAL_REFERENCE_REFERENCE_KERNEL_H
#define VELQUOR_PROPOSAL_REFERENCE_REFERENCE_KERNEL_H

#include "proposal/kernel.h"

namespace velquor {

// The proposals of each kind, before the group repair.
Proposal propose_move(RunState &s);
Proposal propose_addition(RunState &s);
Proposal propose_removal(RunState &s);

}  // namespace velquor

#endif
