#include "proposal/exact/exact_regroup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "proposal/common/move_parts.h"
#include "proposal/exact/exact_terms.h"
#include "proposal/exact/group_candidates.h"

namespace velquor {

Proposal propose_regroup_exact(RunState &s) {
    const int h = choose_host(s);
    if (h < 0) return no_change(s);
    // A founder that others joined would rename its group.
    if (s.cur[h].imported != 1 || leads_others(s, h)) return no_change(s, h);
    bool near = false;
    const std::vector<int> groups = candidate_groups(s, h, &near);
    if (!near || groups.size() < 2) return no_change(s, h);

    const std::size_t now =
        std::find(groups.begin(), groups.end(), s.cur[h].group) - groups.begin();
    const std::vector<double> e = candidate_targets(s, h, groups, now);
    const double others = log_sum_without(e, now);
    if (!(others > -INFINITY)) return no_change(s, h);
    const std::size_t pick = draw_index(e, now, others);

    Proposal p = no_change(s, h);
    p.counts.n_groups = write_importation(s, h, groups[pick]);
    // log q(back) - log q(there), with q(there) = pi_new / (1 - pi_cur).
    p.lpr = (e[now] - e[pick]) + others - log_sum_without(e, pick);
    return p;
}

}  // namespace velquor
