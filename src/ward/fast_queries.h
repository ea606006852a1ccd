// Network queries for the sampler's inner loop.  Each gives exactly the
// result and the console lines of its literal counterpart (directdescendant,
// tot_groups) on any array whose pids are those the index was built from,
// and allocates nothing per call.
#ifndef VELQUOR_WARD_FAST_QUERIES_H
#define VELQUOR_WARD_FAST_QUERIES_H

#include <cstdint>
#include <vector>

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

// directdescendant in O(generations).  The visit budget is charged as the
// rescanning walk charges it: every record before the sought pid's first
// occurrence, plus the visit itself when the walk goes on, or a whole array
// when the pid is missing.  index.size() plays the part of num_patients.
int directdescendant_indexed(const augrec *arr, int pid, int ancestor,
                             const PidIndex &index);

// tot_groups in O(n): a group value that names a pid is marked at that pid's
// position with a per-call stamp; the rare values that name no pid are
// counted by sorting a preallocated scratch.
class GroupCounter {
public:
    GroupCounter(const augrec *arr, int n);
    explicit GroupCounter(const PidIndex &index);

    // Number of distinct positive group values among the importations of the
    // first index.size() records of arr.
    int count(const augrec *arr);

private:
    PidIndex index_;
    std::vector<std::uint32_t> stamp_;
    std::uint32_t current_ = 0;
    std::vector<int> unnamed_;
};

}  // namespace velquor

#endif
