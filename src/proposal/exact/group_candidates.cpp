#include "proposal/exact/group_candidates.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"
#include "likelihood/evaluator.h"
#include "proposal/common/group_relabel.h"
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
