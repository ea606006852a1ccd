// Which list holds each group value's sequences.  Group values are patient
// ids, so a table over the run's ids answers them without hashing; any other
// value (a corrupt state's) goes to a hash.
#ifndef VELQUOR_LIKELIHOOD_GROUP_SLOTS_H
#define VELQUOR_LIKELIHOOD_GROUP_SLOTS_H

#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "velquor.h"

namespace velquor {

class GroupSlots {
public:
    static constexpr int kNone = -1;

    // Values 0 .. table_size - 1 are held in the table.
    explicit GroupSlots(int table_size = 0)
        : table_(static_cast<std::size_t>(table_size > 0 ? table_size : 0), kNone) {}

    // A table over the pids of the n records when they are dense (the
    // package numbers its patients 1..n); no table otherwise.
    static GroupSlots for_records(const augrec *arr, int n) {
        int top = 0;
        for (int i = 0; i < n; ++i) top = arr[i].pid > top ? arr[i].pid : top;
        return GroupSlots(top <= 4LL * n + 64 ? top + 1 : 0);
    }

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
