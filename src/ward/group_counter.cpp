#include <algorithm>

#include "ward/fast_queries.h"

namespace velquor {

GroupCounter::GroupCounter(const augrec *arr, int n)
    : GroupCounter(PidIndex(arr, n)) {}

GroupCounter::GroupCounter(const PidIndex &index)
    : index_(index), stamp_(static_cast<size_t>(index.size()), 0) {
    unnamed_.reserve(static_cast<size_t>(index.size()));
}

int GroupCounter::count(const augrec *arr) {
    const int n = index_.size();
    if (n <= 0) return 0;
    if (++current_ == 0) {  // stamps wrapped: start afresh
        std::fill(stamp_.begin(), stamp_.end(), 0u);
        current_ = 1;
    }
    unnamed_.clear();

    int groups = 0;
    for (int j = 0; j < n; ++j) {
        const augrec &r = arr[j];
        if (r.imported != 1 || r.group <= 0) continue;
        const int pos = index_.first_position(r.group);
        if (pos < 0) {
            unnamed_.push_back(r.group);
        } else if (stamp_[static_cast<size_t>(pos)] != current_) {
            stamp_[static_cast<size_t>(pos)] = current_;
            ++groups;
        }
    }

    std::sort(unnamed_.begin(), unnamed_.end());
    groups += static_cast<int>(std::unique(unnamed_.begin(), unnamed_.end()) -
                               unnamed_.begin());
    return groups;
}

}  // namespace velquor
