// The descent query for the sampler's inner loop.  It gives exactly the
// result and the console lines of directdescendant on any array whose pids
// are those the index was built from, and allocates nothing per call.
#ifndef VELQUOR_WARD_DESCENT_INDEXED_H
#define VELQUOR_WARD_DESCENT_INDEXED_H

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

// directdescendant in O(generations).  The visit budget is charged as the
// rescanning walk charges it: every record before the sought pid's first
// occurrence, plus the visit itself when the walk goes on, or a whole array
// when the pid is missing.  index.size() plays the part of num_patients.
int directdescendant_indexed(const augrec *arr, int pid, int ancestor,
                             const PidIndex &index);

}  // namespace velquor

#endif
