#include "proposal/exact/exact_regroup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/host.h"
#include "likelihood/evaluator.h"
#include "proposal/common/draws.h"
#include "proposal/common/group_relabel.h"
#include "proposal/common/move_parts.h"
#include "proposal/exact/exact_terms.h"
#include "proposal/kernel.h"
#include "ward/census_rules.h"

namespace velquor {
namespace {

// The host's own pid and the groups of the importations admitted before it:
// the groups it may carry without renaming any group.  The set is the same
// in every state that differs from this one only in the host's group (the
// host leads nobody, so no other importation changes), which makes the
// update reversible.
std::vector<int> candidate_groups(const RunState &s, int h) {
    const augrec *x = s.cur.data();
    const augrec &r = x[h];
    std::vector<int> groups{r.pid};
    for (int j = 0; j < num_patients; ++j)
        if (j != h && imported_before(x[j], r.adm)) groups.push_back(x[j].group);
    std::sort(groups.begin() + 1, groups.end());
    groups.erase(std::unique(groups.begin() + 1, groups.end()), groups.end());
    return groups;
}

// Writes the state with the host in `group` into s.prop (descendants
// following), touched; the proposal's group count is taken while only the
// host differs.
int write_candidate(RunState &s, int h, int group) {
    s.prop[h].group = group;
    s.touch(h);
    const int groups = s.queries().tot_groups_changed(h);
    relabel_all_descendants(s, s.cur[h].group, group, h);
    return groups;
}

void clear_candidate(RunState &s) {
    for (int j : s.touched) {
        s.prop[j] = s.cur[j];
        s.is_touched[j] = 0;
    }
    s.touched.clear();
}

// log of the sum of exp(e) over every entry but `skip`.
double log_sum_without(const std::vector<double> &e, size_t skip) {
    double top = -INFINITY;
    for (size_t g = 0; g < e.size(); ++g)
        if (g != skip) top = std::max(top, e[g]);
    if (top == -INFINITY) return -INFINITY;
    double sum = 0.0;
    for (size_t g = 0; g < e.size(); ++g)
        if (g != skip) sum += std::exp(e[g] - top);
    return top + std::log(sum);
}

}  // namespace

Proposal propose_regroup_exact(RunState &s) {
    const int h = choose_host(s);
    if (h < 0) return no_change(s);
    if (s.cur[h].imported != 1 || leads_others(s, h)) return no_change(s, h);
    const std::vector<int> groups = candidate_groups(s, h);
    if (groups.size() < 2) return no_change(s, h);

    // e: the target of each candidate less that of the current state.
    const size_t now =
        std::find(groups.begin(), groups.end(), s.cur[h].group) - groups.begin();
    std::vector<double> e(groups.size(), 0.0);
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g == now) continue;
        write_candidate(s, h, groups[g]);
        s.eval->stage(s.touched);
        const double ll = s.eval->loglikelihood(s.params, s.prop.data(), s.counts.n_imports);
        e[g] = ll - s.ll_cur + s.settings.kernel->log_weight_change(s);
        if (std::isnan(e[g])) e[g] = -INFINITY;
        s.eval->reject();
        clear_candidate(s);
    }

    // The new group from the candidates other than the current one, in
    // proportion to exp(e).
    const double others = log_sum_without(e, now);
    if (!(others > -INFINITY)) return no_change(s, h);
    double u = host::runif(0.0, 1.0);
    size_t pick = now;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g == now) continue;
        pick = g;
        u -= std::exp(e[g] - others);
        if (u < 0) break;
    }

    Proposal p = no_change(s, h);
    p.counts.n_groups = write_candidate(s, h, groups[pick]);
    // log q(back) - log q(there), q(there) = pi_new / (1 - pi_cur).
    p.lpr = (e[now] - e[pick]) + others - log_sum_without(e, pick);
    return p;
}

}  // namespace velquor
