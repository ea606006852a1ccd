#include "proposal/exact/group_candidates.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "likelihood/evaluator.h"
#include "proposal/common/group_relabel.h"
#include "proposal/exact/near_patients.h"
#include "proposal/kernel.h"
#include "ward/census_rules.h"

namespace velquor {
namespace {

void clear_proposal(RunState &s) {
    for (int j : s.touched) {
        s.prop[j] = s.cur[j];
        s.is_touched[j] = 0;
    }
    s.touched.clear();
}

}  // namespace

// Why the set is the same in the state proposed and in the current one:
// a move rewrites the group of h and of its descendants only (and, in the
// switch, h's source and day), never who descends from h.  The near lists
// are fixed; the patients they name outside the subtree keep their groups
// and whether they are colonised, founders their admission days.  So the
// near groups are the same in both states, and h's pid too; the set of
// either state is own and near groups alone once h's group there is among
// them, as the proposed group is.  A state whose group for h is not among
// them is one no move reaches, and its own move proposes nothing.
std::vector<int> candidate_groups(RunState &s, int h, bool *current) {
    const augrec *x = s.cur.data();
    const augrec &r = x[h];
    const NearPatients &near = near_patients(s);
    std::vector<int> line;
    if (const std::vector<int> *d = s.queries().descendants(x, h)) {
        line = *d;
    } else {
        for (int j = 0; j < num_patients; ++j)
            if (j != h && x[j].coltime != 0 && s.queries().descends_from(x, x[j].pid, r.pid))
                line.push_back(j);
    }
    line.insert(std::lower_bound(line.begin(), line.end(), h), h);

    std::vector<int> groups{r.pid};
    int members = 0;
    for (int m : line) {
        if (!near.sequenced(m)) continue;
        if (++members > kNearMembers) break;
        for (const int *q = near.begin(m); q != near.end(m); ++q) {
            const augrec &other = x[*q];
            if (other.coltime == 0 || std::binary_search(line.begin(), line.end(), *q)) continue;
            const int leader = s.queries().pids().first_position(other.group);
            if (leader >= 0 && x[leader].adm < r.adm) groups.push_back(other.group);
        }
    }
    std::sort(groups.begin() + 1, groups.end());
    groups.erase(std::unique(groups.begin() + 1, groups.end()), groups.end());
    if (current) *current = std::find(groups.begin(), groups.end(), r.group) != groups.end();
    return groups;
}

int write_importation(RunState &s, int h, int group) {
    const augrec &old = s.cur[h];
    augrec &rec = s.prop[h];
    rec.imported = 1;
    rec.coltime = old.adm;
    rec.source = old.pid;
    rec.group = group;
    s.touch(h);
    const int groups = s.queries().tot_groups_changed(h);
    if (group != old.group) relabel_all_descendants(s, old.group, group, h);
    return groups;
}

std::vector<double> candidate_targets(RunState &s, int h, const std::vector<int> &groups,
                                      std::size_t skip) {
    const int imports = s.counts.n_imports + (s.cur[h].imported == 1 ? 0 : 1);
    std::vector<double> e(groups.size(), 0.0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g == skip) continue;
        write_importation(s, h, groups[g]);
        s.eval->stage(s.touched);
        const double ll = s.eval->loglikelihood(s.params, s.prop.data(), imports);
        e[g] = ll - s.ll_cur + s.settings.kernel->log_weight_change(s);
        if (std::isnan(e[g])) e[g] = -INFINITY;
        s.eval->reject();
        clear_proposal(s);
    }
    return e;
}

double log_sum_without(const std::vector<double> &e, std::size_t skip) {
    double top = -INFINITY;
    for (std::size_t g = 0; g < e.size(); ++g)
        if (g != skip) top = std::max(top, e[g]);
    if (top == -INFINITY) return -INFINITY;
    double sum = 0.0;
    for (std::size_t g = 0; g < e.size(); ++g)
        if (g != skip) sum += std::exp(e[g] - top);
    return top + std::log(sum);
}

std::size_t draw_index(const std::vector<double> &e, std::size_t skip, double total) {
    double u = host::runif(0.0, 1.0);
    std::size_t pick = skip;
    for (std::size_t g = 0; g < e.size(); ++g) {
        if (g == skip) continue;
        pick = g;
        u -= std::exp(e[g] - total);
        if (u < 0) break;
    }
    return pick;
}

}  // namespace velquor
