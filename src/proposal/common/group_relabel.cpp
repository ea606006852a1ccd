#include "proposal/common/group_relabel.h"

namespace velquor {

void set_group(RunState &s, int j, int group) {
    s.prop[j].group = group;
    s.touch(j);
}

void relabel_descendants(RunState &s, int old_group, int new_group, int host_pid) {
    const int n = num_patients;
    for (int j = 0; j < n; ++j) {
        const augrec &r = s.prop[j];
        if (r.group == old_group && r.pid != host_pid &&
            s.eval->directdescendant(s.cur.data(), r.pid, host_pid) == 1)
            set_group(s, j, new_group);
    }
}

}  // namespace velquor
