// The form of a record that both kernels keep on every state they visit,
// checked against the study it belongs to.
#ifndef VELQUOR_PROPOSAL_COMMON_RECORD_CHECKS_H
#define VELQUOR_PROPOSAL_COMMON_RECORD_CHECKS_H

#include <string>

#include "state/study.h"

namespace velquor {

// Empty when each of the study's num_patients records of arr keeps its
// patient (pid, adm, dis of the start) and its form: not colonised with no
// source, group or flags; or colonised within the stay, an importation
// exactly when it is its own source (and then on its admission day), with a
// source and a group that name patients, and marked added exactly when it
// was not colonised at the start.  Otherwise names the first record
// (1-based, with its pid) that breaks a rule and the rule.
std::string check_record_forms(const augrec *arr, const Study &study);

}  // namespace velquor

#endif
