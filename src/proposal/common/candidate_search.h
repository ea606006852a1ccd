// Rank searches over the current array: the s-th possible source of a
// colonisation and the g-th importation admitted before a day.
#ifndef VELQUOR_PROPOSAL_COMMON_CANDIDATE_SEARCH_H
#define VELQUOR_PROPOSAL_COMMON_CANDIDATE_SEARCH_H

#include "velquor.h"
#include "ward/census_rules.h"

namespace velquor {

// Position of the s-th candidate source in array order, or -1.
int nth_source(const augrec *arr, int n, int pid, int day, int s);

// Position of the g-th importation admitted before day, or -1.
int nth_earlier_importation(const augrec *arr, int n, int day, int g);

}  // namespace velquor

#endif
