// The exact kernel: the reference proposals, with every move that its
// reverse could not undo left out and each ratio the true ratio of the two
// proposal probabilities, so that each step is reversible with respect to
// the posterior on the valid states (proposal/exact/valid_state.h).
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_KERNEL_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_KERNEL_H

#include "likelihood/model.h"
#include "proposal/kernel.h"

namespace velquor {

// The proposals of each kind, before the group repair.
Proposal propose_move_exact(RunState &s);
Proposal propose_addition_exact(RunState &s);
Proposal propose_removal_exact(RunState &s);

// Without a genetic model a group is a label and nothing else, yet a
// colonisation that others' labels name (a founder that others joined)
// cannot be removed; and an importation's label changes only with its
// kind.  A patient who never tested positive, added as an importation that
// later importations joined, then stays colonised for thousands of
// iterations.  So, with chance kRelabelChance, a move of the exact kernel
// redraws one importation's label as imp2imp does (a drawn host that is an
// acquisition or a founder that others joined proposes nothing).  On 400
// wards of 200 patients, two chains of one ward agreed on 0.97 of them
// with 0.3, on 0.945 with 0.1 and on 0.89 without.  Under IS the labels of
// importations never sequenced, nor their descendants, are as free, and
// the group moves leave them alone (they have no near patients); with the
// handover beside it, the same chance took the agreement there from 0.92
// to 0.93 and the coverage of gamma, gamma_G and tpar from 0.91-0.915 back
// to 0.925-0.93.  Under TD every importation founds its own group.
constexpr double kRelabelChance = 0.3;
inline bool offers_relabelling(int genmodel) { return genmodel != kModelTD; }
Proposal propose_relabel_exact(RunState &s);

}  // namespace velquor

#endif
