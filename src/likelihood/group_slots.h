// Which list holds each group value's records or sequences.  Group values
// are patient ids, so the pid index's direct table answers them without
// hashing; any other value (a corrupt state's) goes to a hash.
#ifndef VELQUOR_LIKELIHOOD_GROUP_SLOTS_H
#define VELQUOR_LIKELIHOOD_GROUP_SLOTS_H

#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "ward/pid_index.h"

namespace velquor {

class GroupSlots {
public:
    static constexpr int kNone = -1;

    // A table over the values the run's pids take, when the pid index
    // keeps one.
    explicit GroupSlots(const PidIndex &pids)
        : table_(static_cast<std::size_t>(pids.table_size()), kNone) {}

    int find(int group) const {
        if (in_table(group)) return table_[static_cast<std::size_t>(group)];
        const auto it = others_.find(group);
        return it == others_.end() ? kNone : it->second;
    }
    // The slot of a value that must have one.
    int at(int group) const {
        const int slot = find(group);
        if (slot == kNone) throw std::out_of_range("group without a slot");
        return slot;
    }
    void set(int group, int slot) {
        if (in_table(group))
            table_[static_cast<std::size_t>(group)] = slot;
        else
            others_[group] = slot;
    }
    void erase(int group) {
        if (in_table(group))
            table_[static_cast<std::size_t>(group)] = kNone;
        else
            others_.erase(group);
    }

private:
    bool in_table(int group) const {
        return group >= 0 && static_cast<std::size_t>(group) < table_.size();
    }
    std::vector<int> table_;
    std::unordered_map<int, int> others_;
};

}  // namespace velquor

#endif
