// The two census counts a proposal ratio needs, taken over the array that
// holds the record at position i.
#ifndef VELQUOR_PROPOSAL_COMMON_ARRAY_COUNTS_H
#define VELQUOR_PROPOSAL_COMMON_ARRAY_COUNTS_H

#include "velquor.h"

namespace velquor {

inline const augrec *array_of(const augrec &rec, int i) { return &rec - i; }

// C(d): colonised population of day d.
inline int colonised_on(const augrec *arr, int day) { return col_pop(arr, day); }

// O(d): importations admitted before day d.
inline int imported_before_day(const augrec *arr, int day) {
    return out_pop(arr, day);
}

}  // namespace velquor

#endif
