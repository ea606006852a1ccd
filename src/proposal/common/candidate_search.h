// Rank searches over the current array: the s-th possible source of a
// colonisation and the g-th importation admitted before a day.
#ifndef VELQUOR_PROPOSAL_COMMON_CANDIDATE_SEARCH_H
#define VELQUOR_PROPOSAL_COMMON_CANDIDATE_SEARCH_H

#include "velquor.h"
#include "ward/census_rules.h"

namespace velquor {

// Could rec pass a colonisation to patient `pid` on `day`?  The rule of the
// colonised population, less the patient itself.
inline bool can_be_source(const augrec &rec, int pid, int day) {
    return rec.pid != pid && in_colonised_population(rec, day);
}

// Position of the s-th candidate source in array order, or -1.
int nth_source(const augrec *arr, int n, int pid, int day, int s);

// Position of the g-th importation admitted before day, or -1.
int nth_earlier_importation(const augrec *arr, int n, int day, int g);

}  // namespace velquor

#endif
