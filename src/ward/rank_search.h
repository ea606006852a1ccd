// Rank searches over one state array, in array order: the k-th record of a
// kind, the s-th possible source of a colonisation and the g-th importation
// admitted before a day.  Each is a scan of the records; the sampler asks
// them through its state queries, which answer the current state from its
// counts.
#ifndef VELQUOR_WARD_RANK_SEARCH_H
#define VELQUOR_WARD_RANK_SEARCH_H

#include "velquor.h"
#include "ward/census_rules.h"

namespace velquor {

// Position of the k-th of the first n records that is colonised (coltime >
// 0), uncolonised (coltime 0) or added (added 1); -1 when there are fewer.
int nth_colonised(const augrec *arr, int n, int k);
int nth_uncolonised(const augrec *arr, int n, int k);
int nth_added(const augrec *arr, int n, int k);

// Position of the s-th record that could pass the colonisation to patient
// pid on day (can_be_source), or -1.
int nth_source(const augrec *arr, int n, int pid, int day, int s);

// Position of the g-th importation admitted before day, or -1.
int nth_earlier_importation(const augrec *arr, int n, int day, int g);

}  // namespace velquor

#endif
