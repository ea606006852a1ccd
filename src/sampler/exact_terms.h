// The pieces of the exact kernel's proposal ratios: group probabilities,
// kind probabilities and the leader test, each one pass over the records.
#ifndef VELQUOR_SAMPLER_EXACT_TERMS_H
#define VELQUOR_SAMPLER_EXACT_TERMS_H

#include "sampler/run_state.h"

namespace velquor {

// Does the importation at h found a group that another importation joined?
bool leads_others(const augrec *arr, int n, int h);

// log of the chance that the group draw of an importation gives its own
// group (`own`) or a group that `carrying` of its `earlier` earlier
// importations carry.
double log_group_draw(bool own, int carrying, int earlier);

// log of the chance that the group draw for the patient at h gives `group`,
// over the importations of arr admitted before it.
double log_group_probability(const augrec *arr, int n, int h, int group, int genmodel);

// Does the exact kernel add and remove colonisations in this mode?  Under
// every genetic model it does unless only moves were asked for (augmode 1).
inline bool exact_changes_colonised_set(int augmode) { return augmode != 1; }

// log of the chance that a state with these counters proposes an addition,
// in a mode where colonisations are added and removed.
double log_add_kind(const Counters &c);
// ... and a removal, for a state with added colonisations.
double log_remove_kind();

// log(1 - a) - log(a) under IS, where u1 also chooses imp2imp; - log(a)
// elsewhere, where every importation host gets imp2acq.
double log_variant_ratio(int genmodel);

}  // namespace velquor

#endif
