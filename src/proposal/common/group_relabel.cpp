#include "proposal/common/group_relabel.h"

namespace velquor {

void set_group(RunState &s, int j, int group) {
    s.prop[j].group = group;
    s.touch(j);
}

// The proposed state differs from the current one at the host only, which
// is skipped: the old group's records are those of the current state.
void relabel_descendants(RunState &s, int old_group, int new_group, int host_pid) {
    auto follow = [&](int j) {
        const augrec &r = s.prop[j];
        if (r.group == old_group && r.pid != host_pid &&
            s.eval->directdescendant(s.cur.data(), r.pid, host_pid) == 1)
            set_group(s, j, new_group);
    };
    if (const std::vector<int> *members = s.eval->members_in_order(s.cur.data(), old_group)) {
        for (int j : *members) follow(j);
        return;
    }
    for (int j = 0; j < num_patients; ++j) follow(j);
}

}  // namespace velquor
