// The exact kernel's handover under IS: a group's founder taken away, its
// group going to the group's next importation, and the reverse, a patient
// added as the founder of a group whose founder was admitted after it.
//
// A group is named by its founder, and a founder that others joined can
// neither be removed nor turned into an acquisition, since no move could
// put it back at the head of its group.  On a ward of low sensitivity the
// earliest patient added as an importation collects most later
// importations into its group, many never found positive themselves, so
// it stays colonised for the rest of the chain: on calibration wards each
// chain kept its own such founder (patient 1 in one chain, patient 4 or 5
// in the others) with 140 to 160 members, and the chains disagreed.
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_HANDOVER_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_HANDOVER_H

#include "proposal/common/proposals.h"
#include "state/run_state.h"

namespace velquor {

// Chance that a move of the exact kernel under IS is a handover, where
// additions are offered.
constexpr double kHandoverChance = 0.05;

// One uniform for the direction, then:
// - away: an added colonisation drawn as a removal draws it; nothing unless
//   it is an importation leading others, without offspring, whose group's
//   next importation (by admission) is alone on its day.  The founder is
//   removed and its group takes that importation's pid.
// - in: an uncolonised patient drawn as an addition draws it, then an
//   importation drawn among all; nothing unless the founder of its group
//   was admitted after the patient.  The patient is added as an importation
//   founding that group, which takes its pid.
// Each is the other's reverse; the ratio carries the chances of the draws
// and of the step being a move in either state.
Proposal propose_handover_exact(RunState &s);

}  // namespace velquor

#endif
