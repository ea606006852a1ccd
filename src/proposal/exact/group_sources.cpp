#include "proposal/exact/group_sources.h"

#include <cmath>
#include <vector>

#include "proposal/common/draws.h"
#include "proposal/common/move_parts.h"
#include "ward/census_rules.h"

namespace velquor {
namespace {

// The k-th (from 1) patient of arr in array order that could be the source
// of the host at i on `day` and carries `group`, or -1; with k = 0, -1 and
// their count in `count`.  The members come from the state queries when
// they follow arr.
int nth_group_source(const RunState &s, const augrec *arr, int i, int day, int group, int k,
                     int *count) {
    const int pid = arr[i].pid;
    int seen = 0, found = -1;
    auto visit = [&](int j) {
        if (arr[j].group != group || !can_be_source(arr[j], pid, day)) return;
        if (++seen == k) found = j;
    };
    if (const std::vector<int> *members = s.queries().members_in_order(arr, group))
        for (int j : *members) visit(j);
    else
        for (int j = 0; j < num_patients; ++j) visit(j);
    if (count) *count = seen;
    return found;
}

}  // namespace

int same_group_sources(const RunState &s, const augrec *arr, int i, int day, int group) {
    if (s.settings.genmodel != kModelIS) return 0;
    int count = 0;
    nth_group_source(s, arr, i, day, group, 0, &count);
    return count;
}

bool choose_source_preferring(RunState &s, int i, int day, int all, int group, int same) {
    if (same > 0 && coin(kSameGroupSourceChance)) {
        const int k = uniform_int(1, same);
        const int j = nth_group_source(s, s.cur.data(), i, day, group, k, nullptr);
        become_acquisition(s.prop[i], s.cur[j]);
        return true;
    }
    return choose_source(s, i, day, all);
}

double log_source_chance(int all, int same, bool in_group) {
    const double any = 1.0 / all;
    if (same <= 0) return std::log(any);
    const double c = kSameGroupSourceChance;
    return std::log((in_group ? c / same : 0.0) + (1 - c) * any);
}

double log_source_back(const RunState &s, const augrec *arr, int i, int all, int group) {
    const augrec &acq = arr[i];
    return log_source_chance(all, same_group_sources(s, arr, i, acq.coltime, group),
                             acq.group == group);
}

}  // namespace velquor
