#include "proposal/exact/valid_state.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "likelihood/model.h"
#include "ward/census_rules.h"
#include "ward/result_rows.h"

namespace velquor {
namespace {

// The first positive day of the stay, read as the run reads it, quietly.
int first_positive(const augrec &r, const LastRows &rows, int span) {
    const int *row = rows.of(r.pid);
    return first_positive_day(r, [&](int d) { return result_in_row(row, d, span); });
}

std::string breaks(int i, const augrec &r, const std::string &rule) {
    char head[96];
    std::snprintf(head, sizeof head, "patient %d (pid %d) ", i + 1, r.pid);
    return head + rule;
}

std::string fmt(const char *format, int a, int b = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

}  // namespace

std::string check_valid_state(const augrec *arr, int n, const int *results, int span,
                              int genmodel) {
    std::vector<std::pair<int, int>> by_pid;  // (pid, position)
    for (int i = 0; i < n; ++i) by_pid.emplace_back(arr[i].pid, i);
    std::sort(by_pid.begin(), by_pid.end());
    auto find = [&](int pid) {
        auto it = std::lower_bound(by_pid.begin(), by_pid.end(), std::make_pair(pid, -1));
        return (it != by_pid.end() && it->first == pid) ? it->second : -1;
    };

    const LastRows rows(results, n, span);
    for (int i = 0; i < n; ++i) {
        const augrec &r = arr[i];
        if (r.pid <= 0) return breaks(i, r, "has a pid that is not positive.");
        if (find(r.pid) != i) return breaks(i, r, "has the pid of an earlier patient.");

        if (r.coltime == 0) {
            if (r.source != 0 || r.group != 0)
                return breaks(i, r, "is not colonised (coltime 0) but has a source or a group.");
            continue;
        }
        if ((r.source == r.pid) != (r.imported == 1))
            return breaks(i, r, "is marked an importation without being its own source, or "
                                "the reverse.");
        if (r.source == r.pid) {
            if (r.coltime != r.adm)
                return breaks(i, r, fmt("is an importation but is colonised on day %d, not on "
                                        "its admission day %d.", r.coltime, r.adm));
            int leader = find(r.group);
            if (genmodel == kModelTD && r.group != r.pid)
                return breaks(i, r, "is an importation that does not found its own group, "
                                    "which the TD model requires.");
            if (leader < 0 || arr[leader].source != arr[leader].pid ||
                arr[leader].coltime == 0 || arr[leader].group != arr[leader].pid)
                return breaks(i, r, fmt("is in group %d, which is not the pid of an importation "
                                        "founding that group.", r.group));
            if (leader != i && !(arr[leader].adm < r.adm))
                return breaks(i, r, fmt("joins group %d but was not admitted after its "
                                        "founder (day %d).", r.group, arr[leader].adm));
            continue;
        }
        if (r.source == 0) return breaks(i, r, "is colonised but has no source.");
        int last = first_positive(r, rows, span);
        if (r.coltime < r.adm || r.coltime > last)
            return breaks(i, r, fmt("is an acquisition on day %d, outside its admission day to "
                                    "its first positive result (day %d).", r.coltime, last));
        int s = find(r.source);
        if (s < 0) return breaks(i, r, fmt("has source %d, which names no patient.", r.source));
        if (!can_be_source(arr[s], r.pid, r.coltime))
            return breaks(i, r, fmt("has source %d, which is not colonised and on the ward on "
                                    "day %d.", r.source, r.coltime));
        if (r.group != arr[s].group)
            return breaks(i, r, fmt("is in group %d, not in its source's group %d.", r.group,
                                    arr[s].group));
    }
    return std::string();
}

void mark_unrequired_colonisations(augrec *arr, int n, const int *results, int span) {
    const LastRows rows(results, n, span);
    for (int i = 0; i < n; ++i) {
        augrec &r = arr[i];
        if (r.coltime == 0) continue;
        const int *row = rows.of(r.pid);
        // A positive, if any, is most likely within the stay: read it first.
        auto any_positive = [&](int first, int last) {
            for (int d = std::max(first, 1); d <= std::min(last, span); ++d)
                if (row[d] == 1) return true;
            return false;
        };
        if (!row || !(any_positive(r.adm, r.dis) || any_positive(1, span))) r.added = 1;
    }
}

}  // namespace velquor
