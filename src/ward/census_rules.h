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

// Could rec pass a colonisation to patient `pid` on `day`?  The rule of the
// colonised population, less the patient itself.
inline bool can_be_source(const augrec &rec, int pid, int day) {
    return rec.pid != pid && in_colonised_population(rec, day);
}

// An importation admitted strictly before `day`.
inline bool imported_before(const augrec &r, int day) {
    return r.imported == 1 && r.adm < day;
}

}  // namespace velquor

#endif
