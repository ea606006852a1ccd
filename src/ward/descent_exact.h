// Descent along the chain of sources without a visit budget: the exact
// kernel's relabelling must reach every descendant however deep the chain
// and wherever its records sit in the array.
#ifndef VELQUOR_WARD_DESCENT_EXACT_H
#define VELQUOR_WARD_DESCENT_EXACT_H

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

// True when the chain of sources from `pid` reaches a record whose source is
// `ancestor` (the answer directdescendant gives when its budget does not run
// out).  One index look-up per generation, nothing printed.  A chain that
// meets a missing pid or an uncolonised record ends there (false); a chain
// longer than the array is a cycle and ends there too.
bool descends_from(const augrec *arr, int pid, int ancestor, const PidIndex &index);

}  // namespace velquor

#endif
