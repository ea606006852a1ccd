// The exact kernel's regrouping under IS: an importation, with the
// acquisitions descended from it, is offered every group it may join at
// once, weighed by the target, instead of one drawn group at a time.
//
// The single-group moves (imp2imp, acq2imp) draw the new group in
// proportion to how many earlier importations carry it, so on a ward with
// many importations a member reaches a small group, or founds its own,
// only rarely, and each such step must pass the genetic term on its own.
// Whole configurations of groups (and gamma_G and tpar with them) then
// stay put for a long time.  This move weighs every candidate and draws
// from their full conditional, the current group left out (a Metropolised
// Gibbs update), so a host moves to wherever the data put it.  The
// candidates are the groups near the host's sequences and its
// descendants' (group_candidates.h), a few whatever the ward's size.
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_REGROUP_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_REGROUP_H

#include "likelihood/model.h"
#include "proposal/common/proposals.h"
#include "state/run_state.h"

namespace velquor {

// Chance that a move of the exact kernel under IS is a regrouping.
constexpr double kRegroupChance = 0.05;

// The moves that weigh every candidate group (this and exact_switch.h) run
// under IS alone: under TD groups are fixed, and without a genetic model
// nothing but the labels' weight tells groups apart.
inline bool offers_group_moves(int genmodel) { return genmodel == kModelIS; }

// Host k (drawn as a move's host); an acquisition, a founder that others
// joined, an importation whose group is not among its candidates, or one
// with one candidate group proposes nothing.
// Otherwise every candidate is evaluated (staged and rejected in turn) and
// the proposal is written in s.prop, descendants relabelled and touched,
// with the ratio that makes the acceptance min(1, (1 - pi_cur) / (1 - pi_new)).
Proposal propose_regroup_exact(RunState &s);

}  // namespace velquor

#endif
