#include "ward/pid_index.h"

#include <algorithm>

namespace velquor {

namespace {

// A direct table is used while it stays within a few times the array size.
bool fits_direct_table(int min_pid, long max_pid, int n) {
    return min_pid >= 0 && max_pid <= 4L * n + 1024;
}

}  // namespace

PidIndex::PidIndex(const augrec *arr, int n) {
    if (n <= 0) return;
    size_ = n;
    int min_pid = arr[0].pid;
    int max_pid = arr[0].pid;
    for (int j = 1; j < n; ++j) {
        min_pid = std::min(min_pid, arr[j].pid);
        max_pid = std::max(max_pid, arr[j].pid);
    }

    if (fits_direct_table(min_pid, max_pid, n)) {
        dense_ = true;
        by_pid_.assign(static_cast<size_t>(max_pid) + 1, -1);
        for (int j = 0; j < n; ++j) {
            int &slot = by_pid_[static_cast<size_t>(arr[j].pid)];
            if (slot < 0)
                slot = j;
            else
                distinct_ = false;
        }
        return;
    }

    sorted_.reserve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) sorted_.emplace_back(arr[j].pid, j);
    std::sort(sorted_.begin(), sorted_.end());  // equal pids: first position first
    auto same_pid = [](const std::pair<int, int> &x, const std::pair<int, int> &y) {
        return x.first == y.first;
    };
    auto last = std::unique(sorted_.begin(), sorted_.end(), same_pid);
    distinct_ = last == sorted_.end();
    sorted_.erase(last, sorted_.end());
}

int PidIndex::first_position(int pid) const {
    if (dense_) {
        if (pid < 0 || static_cast<size_t>(pid) >= by_pid_.size()) return -1;
        return by_pid_[static_cast<size_t>(pid)];
    }
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), pid,
        [](const std::pair<int, int> &e, int key) { return e.first < key; });
    return it != sorted_.end() && it->first == pid ? it->second : -1;
}

}  // namespace velquor
