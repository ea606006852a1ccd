/*
 * Carries a host's change of group over to the records that descend from it, writing to the
 * proposed state only. Descent is read from the current state, so the answers do not shift while
 * groups are being rewritten.
 */
#include "proposal/common/group_relabel.h"

namespace velquor {

void set_group(RunState &s, int j, int group) {
    s.prop[j].group = group;
    s.touch(j);
}

namespace {

// The proposed state differs from the current one at the host only, which
// is skipped: the old group's records are those of the current state.
template <class Descends>
void relabel_if(RunState &s, int old_group, int new_group, int host_pid, Descends descends) {
    auto follow = [&](int j) {
        const augrec &r = s.prop[j];
        // The cheap tests come first, so descent is asked only for members of the old group other
        // than the host.
        if (r.group == old_group && r.pid != host_pid && descends(r.pid))
            set_group(s, j, new_group);
    };
    // Without a member list the whole array is scanned; follow applies the same tests either way.
    if (const std::vector<int> *members = s.queries().members_in_order(s.cur.data(), old_group)) {
        for (int j : *members) follow(j);
        return;
    }
    for (int j = 0; j < num_patients; ++j) follow(j);
}

}  // namespace

void relabel_descendants(RunState &s, int old_group, int new_group, int host_pid) {
    relabel_if(s, old_group, new_group, host_pid, [&](int pid) {
        return s.queries().directdescendant(s.cur.data(), pid, host_pid) == 1;
    });
}

void relabel_all_descendants(RunState &s, int old_group, int new_group, int host) {
    if (const std::vector<int> *line = s.queries().descendants(s.cur.data(), host)) {
        // These are already descendants, so only the group is tested.
        for (int j : *line)
            if (s.prop[j].group == old_group) set_group(s, j, new_group);
        return;
    }
    const int host_pid = s.cur[host].pid;
    relabel_if(s, old_group, new_group, host_pid,
               [&](int pid) { return s.queries().descends_from(s.cur.data(), pid, host_pid); });
}

}  // namespace velquor
