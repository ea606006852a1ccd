// Network queries: shared groups, offspring limit and descent.
#include <algorithm>

#include "host/host.h"
#include "velquor.h"
#include "ward/descent_messages.h"
#include "ward/group_lookup.h"
#include "ward/ward_constants.h"

namespace velquor {

void report_descent_overload(int pid, int ancestor) {
    host::diagnostic("DD function overload, PID %d %d\n", pid, ancestor);
}

void report_source_not_found(int sought, int pid, int ancestor) {
    host::diagnostic("Didn't find psource %d (%d, %d))\n", sought, pid, ancestor);
}

}  // namespace velquor

extern "C" int samegroup(int pid1, int pid2, const augrec *arr) {
    const velquor::GroupPair g = velquor::lookup_groups(arr, pid1, pid2);
    if (g.first == 0 || g.second == 0)
        host::diagnostic("Group not found for %d, %d (%d, %d)\n", pid1, pid2,
                      g.first, g.second);
    return g.first == g.second ? 1 : 0;
}

extern "C" int offspringlimit(const augrec *arr, int pid) {
    int limit = velquor::kNoOffspring;
    for (int j = 0; j < num_patients; ++j) {
        const augrec &r = arr[j];
        if (r.coltime != 0 && r.pid != pid && r.source == pid)
            limit = std::min(limit, r.coltime - 1);
    }
    return limit;
}

// Walks up the chain of sources, rescanning from the first record for every
// generation.  The visit budget, not a generation count, is what stops a
// cycle.
extern "C" int directdescendant(const augrec *arr, int pid, int ancestor) {
    int sought = pid;
    int budget = velquor::kDescentVisitBudget;
    int j = 0;
    while (j < num_patients) {
        const augrec &r = arr[j];
        if (r.pid == sought) {
            if (r.source == ancestor) return 1;
            if (r.source == r.pid) return 0;
            sought = r.source;
            j = 0;
        } else {
            ++j;
        }
        if (--budget == 0) {
            velquor::report_descent_overload(pid, ancestor);
            return 0;
        }
    }
    velquor::report_source_not_found(sought, pid, ancestor);
    return 0;
}
