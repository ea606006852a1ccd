// The pieces of the exact kernel's proposal ratios: group probabilities and
// the leader test, asked of the state queries.  The kind and variant
// chances come from proposal/common/choices.h, which the draws use too.
#ifndef VELQUOR_PROPOSAL_EXACT_EXACT_TERMS_H
#define VELQUOR_PROPOSAL_EXACT_EXACT_TERMS_H

#include "state/run_state.h"

namespace velquor {

// Does the importation at h of the current state found a group that
// another importation joined?  Asked of the state queries.
bool leads_others(const RunState &s, int h);

// log of the chance that the group draw for the patient at h gives `group`,
// over the importations of arr admitted before it.  The first form asks the
// run's state queries (from the counts when they follow arr); the second
// scans the first n records.
double log_group_probability(const RunState &s, const augrec *arr, int h, int group);
double log_group_probability(const augrec *arr, int n, int h, int group, int genmodel);

// log(1 - a) - log(a) under IS, where u1 also chooses imp2imp; - log(a)
// elsewhere, where every importation host gets imp2acq.
double log_variant_ratio(int genmodel);

}  // namespace velquor

#endif
