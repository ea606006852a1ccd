// The exact kernel: the reference proposals, with every move that its
// reverse could not undo left out and each ratio the true ratio of the two
// proposal probabilities, so that each step is reversible with respect to
// the posterior on the valid states (proposal/exact/valid_state.h).
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_KERNEL_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_KERNEL_H

#include "proposal/kernel.h"

namespace velquor {

// The proposals of each kind, before the group repair.
Proposal propose_move_exact(RunState &s);
Proposal propose_addition_exact(RunState &s);
Proposal propose_removal_exact(RunState &s);

}  // namespace velquor

#endif
