// The states the exact kernel runs on: importations colonised on admission
// in canonically labelled groups, acquisitions caught from somebody
// colonised and present by their first positive result, and everybody else
// uncolonised.
#ifndef VELQUOR_PROPOSAL_EXACT_VALID_STATE_H
#define VELQUOR_PROPOSAL_EXACT_VALID_STATE_H

#include <string>

#include "velquor.h"

namespace velquor {

// Empty when the n records are a valid state; otherwise names the first
// patient (1-based, with its pid) that breaks a rule and the rule.  The
// results matrix has n rows of span + 1 values.  Prints nothing.
std::string check_valid_state(const augrec *arr, int n, const int *results, int span,
                              int genmodel);

// Marks `added` every colonised record of a patient with no positive result
// (the pid's row, any day): no result requires it, so the kernel may remove
// it whoever made it, and a start changes where a chain begins, not what it
// samples.  Records of patients with a positive result are left as they are.
void mark_unrequired_colonisations(augrec *arr, int n, const int *results, int span);

}  // namespace velquor

#endif
