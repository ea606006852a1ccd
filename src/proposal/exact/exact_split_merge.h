// The exact kernel's split and merge of whole groups under IS.
//
// On simulated wards two chains of one ward settle on different partitions
// of the same importations: one holds a group of 144 importations where
// the other holds two of 113 and 31, and the log-likelihoods differ by 60
// (2 standard deviations of either chain).  Moving one importation at a
// time between them passes through states whose pairs of sequences across
// the two halves all pay the between-group rate, so neither chain crosses.
// This move merges two groups into one, or splits one into two, at once.
//
// Two anchors are drawn as two hosts of a move.  Anchors in one group
// split it: every other importation of the group, in order of admission,
// joins the second anchor's side with a chance from what is already on
// each side (sequenced: the geometric laws of its smallest distance to each
// side's sequences, at the current gamma and gamma_G, within the side it
// joins and between groups for the other; unsequenced: in proportion to
// each side's size plus one half).  Anchors in two groups merge them; the
// ratio is the chance that the split of those anchors gives back the two
// groups.  Acquisitions follow their importations; each group keeps its
// earliest importation's pid, and a merge or split that would give a group
// two earliest importations proposes nothing.
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_SPLIT_MERGE_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_SPLIT_MERGE_H

#include "proposal/common/proposals.h"
#include "state/run_state.h"

namespace velquor {

// Chance that a move of the exact kernel under IS is a split or merge.
constexpr double kSplitMergeChance = 0.05;

// Two hosts (draws k); nothing when either is an acquisition or both are
// one patient.  A split draws one uniform per other importation of the
// group.
Proposal propose_split_merge_exact(RunState &s);

}  // namespace velquor

#endif
