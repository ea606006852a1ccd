#include "proposal/exact/exact_switch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "proposal/common/draws.h"
#include "proposal/common/group_relabel.h"
#include "proposal/common/move_parts.h"
#include "proposal/exact/exact_terms.h"
#include "proposal/exact/group_candidates.h"
#include "proposal/exact/group_sources.h"

namespace velquor {
namespace {

Proposal to_importation(RunState &s, int h) {
    const augrec &old = s.cur[h];
    const Window w = colonisation_window(s, h);
    const int census = s.queries().col_pop(s.cur.data(), old.coltime);
    const std::vector<int> groups = candidate_groups(s, h);
    const std::vector<double> e = candidate_targets(s, h, groups, groups.size());
    const double total = log_sum_without(e, groups.size());
    if (!(total > -INFINITY)) return no_change(s, h);
    const std::size_t pick = draw_index(e, groups.size(), total);

    Proposal p = no_change(s, h);
    p.counts.n_imports = s.counts.n_imports + 1;
    p.counts.n_acq = s.counts.n_acq - 1;
    p.counts.n_groups = write_importation(s, h, groups[pick]);
    // The switch back draws the day (1 / W) and the source among the
    // C(coltime) - 1 candidates of the importation state, which are the
    // C(coltime) of this one.
    p.lpr = -std::log(w.limit - old.adm + 1.0) +
            log_source_back(s, s.cur.data(), h, census, groups[pick]) - (e[pick] - total);
    return p;
}

Proposal to_acquisition(RunState &s, int h) {
    const augrec &old = s.cur[h];
    const Window w = colonisation_window(s, h);
    if (w.limit < old.adm || leads_others(s, h)) return no_change(s, h);
    // The switch from the acquisition draws only near groups.
    bool near = false;
    const std::vector<int> groups = candidate_groups(s, h, &near);
    if (!near) return no_change(s, h);
    const int day = uniform_int(old.adm, w.limit);
    const int sources = s.queries().col_pop(s.cur.data(), day) - 1;
    if (sources <= 0) return no_change(s, h);

    const std::size_t now =
        std::find(groups.begin(), groups.end(), old.group) - groups.begin();
    const std::vector<double> e = candidate_targets(s, h, groups, now);
    const double total = log_sum_without(e, groups.size());

    Proposal p = no_change(s, h);
    s.prop[h].coltime = day;
    s.touch(h);
    const int same = same_group_sources(s, s.cur.data(), h, day, old.group);
    if (!choose_source_preferring(s, h, day, sources, old.group, same)) {
        restore(s, h);
        return p;
    }
    p.counts.n_imports = s.counts.n_imports - 1;
    p.counts.n_acq = s.counts.n_acq + 1;
    p.counts.n_groups = s.queries().tot_groups_changed(h);
    if (s.prop[h].group != old.group) relabel_all_descendants(s, old.group, s.prop[h].group, h);
    p.lpr = (e[now] - total) + std::log(w.limit - old.adm + 1.0) -
            log_source_chance(sources, same, s.prop[h].group == old.group);
    return p;
}

}  // namespace

Proposal propose_switch_exact(RunState &s) {
    const int h = choose_host(s);
    if (h < 0) return no_change(s);
    return s.cur[h].imported == 1 ? to_acquisition(s, h) : to_importation(s, h);
}

}  // namespace velquor
