// The draws and records of additions and removals, shared by both kernels;
// the kernels differ in what they refuse and in their ratios.
#ifndef VELQUOR_PROPOSAL_COMMON_ADDITION_PARTS_H
#define VELQUOR_PROPOSAL_COMMON_ADDITION_PARTS_H

#include "proposal/common/proposals.h"

namespace velquor {

// The uncolonised patient to colonise (draw k); -1 after the message.
int choose_patient_to_add(RunState &s);
// The added colonisation to take back (draw k); -1 after the message.
int choose_patient_to_remove(RunState &s);

// An importation for the patient at i: coin u2, then g when it joins an
// earlier importation's group.  Writes prop[i] and the counters of p; false
// (prop[i] restored) when the group search came up short.
bool write_added_importation(RunState &s, int i, Proposal &p);

// An acquisition for the patient at i: day t, then source s.  Returns the
// colonised population of t, or 0 when nothing was written (prop[i]
// restored).
int write_added_acquisition(RunState &s, int i, Proposal &p);

// Clears the colonisation at i and sets the counters of p.
void write_removal(RunState &s, int i, Proposal &p);

}  // namespace velquor

#endif
