#include "likelihood/import_groups.h"

#include <algorithm>

namespace velquor {

ImportGroups::ImportGroups(const PidIndex &pids, const augrec *arr, int n)
    : pids_(pids), named_(static_cast<size_t>(std::max(pids.size(), 0)), 0) {
    for (int i = 0; i < n; ++i) add(arr[i]);
}

void ImportGroups::change(const augrec &r, int delta) {
    if (r.imported != 1) return;
    imports_ += delta;
    if (r.group <= 0) return;  // 0 is no group; negative values are not counted
    const int at = pids_.first_position(r.group);
    int before;
    if (at >= 0) {
        int &cell = named_[static_cast<size_t>(at)];
        before = cell;
        cells_.add(cell, delta);
    } else {
        int &cell = unnamed_[r.group];
        before = cell;
        if (open_) unnamed_log_.emplace_back(r.group, cell);
        cell += delta;
    }
    const int after = before + delta;
    groups_ += (after > 0) - (before > 0);
}

int ImportGroups::carrying(int group) const {
    if (group <= 0) return 0;
    const int at = pids_.first_position(group);
    if (at >= 0) return named_[static_cast<size_t>(at)];
    const auto found = unnamed_.find(group);
    return found == unnamed_.end() ? 0 : found->second;
}

void ImportGroups::open() {
    saved_imports_ = imports_;
    saved_groups_ = groups_;
    unnamed_log_.clear();
    open_ = true;
    cells_.open();
}

void ImportGroups::keep() {
    cells_.keep();
    unnamed_log_.clear();
    open_ = false;
}

void ImportGroups::undo() {
    cells_.undo();
    for (auto it = unnamed_log_.rbegin(); it != unnamed_log_.rend(); ++it)
        unnamed_[it->first] = it->second;
    unnamed_log_.clear();
    open_ = false;
    imports_ = saved_imports_;
    groups_ = saved_groups_;
}

std::vector<std::pair<int, int>> ImportGroups::members() const {
    std::vector<std::pair<int, int>> m;
    for (size_t at = 0; at < named_.size(); ++at)
        if (named_[at] != 0) m.emplace_back(static_cast<int>(at), named_[at]);
    for (const auto &e : unnamed_)
        if (e.second != 0) m.emplace_back(-1 - e.first, e.second);
    std::sort(m.begin(), m.end());
    return m;
}

}  // namespace velquor
