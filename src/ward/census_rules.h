// The record-level rules behind every census count, shared by the census
// queries, the proposal ratios and any faster evaluator that must agree with
// them.
#ifndef VELQUOR_WARD_CENSUS_RULES_H
#define VELQUOR_WARD_CENSUS_RULES_H

#include "velquor.h"

namespace velquor {

// Able to pass the colonisation on during `day`: an importation from its
// colonisation day, an acquisition only from the day after, both through the
// discharge day.
inline bool in_colonised_population(const augrec &r, int day) {
    return r.coltime != 0 && r.coltime <= day && day <= r.dis &&
           (r.coltime < day || r.imported == 1);
}

// An importation admitted strictly before `day`.
inline bool imported_before(const augrec &r, int day) {
    return r.imported == 1 && r.adm < day;
}

}  // namespace velquor

#endif
