// The exact kernel's switch under IS between acquisition and importation,
// with the importation's group from its full conditional.
//
// acq2imp draws the new importation's group as an earlier importation's,
// so on a ward with a hundred groups an acquisition becomes an importation
// of its own strain's group with chance of order 1 / 100, and the numbers
// of importations and acquisitions mix slowly.  Here an acquisition becomes
// an importation of a group drawn in proportion to the target over the
// groups near it that it may carry (and its own); the reverse, an importation (not
// leading others) becoming an acquisition, draws day and source as
// imp2acq does, and its ratio sums the target over the same candidates.
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_SWITCH_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_SWITCH_H

#include "proposal/common/proposals.h"
#include "state/run_state.h"

namespace velquor {

// Chance that a move of the exact kernel under IS is such a switch.
constexpr double kSwitchChance = 0.05;

// Host k (drawn as a move's host).  An acquisition: every candidate group
// evaluated, then one drawn (one uniform).  An importation: nothing when
// it leads others, its window is empty or its group is not among its
// candidates; else day and source drawn as
// imp2acq draws them (nothing when nobody else is colonised that day), and
// the other candidate groups evaluated for the ratio.
Proposal propose_switch_exact(RunState &s);

}  // namespace velquor

#endif
