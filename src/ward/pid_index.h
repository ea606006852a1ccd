// Where each pid first occurs in a state array.  Pids are fixed for a run,
// so one index built at set-up serves both state arrays for the whole run.
#ifndef VELQUOR_WARD_PID_INDEX_H
#define VELQUOR_WARD_PID_INDEX_H

#include <utility>
#include <vector>

#include "velquor.h"

namespace velquor {

class PidIndex {
public:
    // Indexes the first n records of arr (n <= 0 gives an empty index).
    PidIndex(const augrec *arr, int n);

    // Position of the first record carrying pid, or -1 when none does.
    int first_position(int pid) const;

    // True when no pid occurs twice.
    bool distinct() const { return distinct_; }

    // Number of records indexed.
    int size() const { return size_; }

    // Pids below this are looked up in a direct table (0 when there is
    // none: the pids are too sparse or negative).
    int table_size() const { return dense_ ? static_cast<int>(by_pid_.size()) : 0; }

private:
    int size_ = 0;
    bool distinct_ = true;
    // Direct table by pid when the pids are small non-negative numbers;
    // otherwise sorted (pid, first position) pairs searched by bisection.
    bool dense_ = false;
    std::vector<int> by_pid_;
    std::vector<std::pair<int, int>> sorted_;
};

}  // namespace velquor

#endif
