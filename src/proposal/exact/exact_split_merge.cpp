#include "proposal/exact/exact_split_merge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "host/host.h"
#include "likelihood/evaluator.h"
#include "likelihood/model.h"
#include "proposal/common/group_relabel.h"
#include "proposal/common/move_parts.h"
#include "proposal/exact/group_candidates.h"
#include "proposal/exact/near_patients.h"

namespace velquor {
namespace {

// Chances are kept within these bounds, so that no split is out of reach.
constexpr double kLeast = 1e-3;
// The weight of each side for an unsequenced importation: its size plus this.
constexpr double kSideBase = 0.5;

// The sequences of each of `members`' patients, from the run's lists of
// each record's sequences.
std::vector<std::vector<int>> sequences_of(RunState &s, const std::vector<int> &members) {
    const NearPatients &near = near_patients(s);
    std::vector<std::vector<int>> out;
    out.reserve(members.size());
    for (int m : members) out.emplace_back(near.sequences_begin(m), near.sequences_end(m));
    return out;
}

struct Side {
    int size = 0;
    std::vector<int> sequences;
};

int smallest_distance(const RunState &s, const std::vector<int> &mine, const Side &side) {
    int best = INT_MAX;
    for (int a : mine)
        for (int b : side.sequences)
            best = std::min(best, s.data.distance[static_cast<size_t>(a) * num_sequences + b]);
    return best;
}

double geometric(double q, int d) { return std::log(q) + d * std::log(1 - q); }

// The chance that the importation at m joins side two, given both sides.
double chance_of_two(const RunState &s, const std::vector<int> &mine, const Side &one,
                     const Side &two) {
    double odds = 0.0;
    const int d1 = smallest_distance(s, mine, one), d2 = smallest_distance(s, mine, two);
    const double g = s.params[kGamma], gg = s.params[kGammaG];
    if (!mine.empty() && (d1 != INT_MAX || d2 != INT_MAX)) {
        if (d2 != INT_MAX) odds += geometric(g, d2) - geometric(gg, d2);
        if (d1 != INT_MAX) odds -= geometric(g, d1) - geometric(gg, d1);
    } else {
        odds = std::log((two.size + kSideBase) / (one.size + kSideBase));
    }
    const double p = 1 / (1 + std::exp(-odds));
    return std::min(1 - kLeast, std::max(kLeast, std::isnan(p) ? 0.5 : p));
}

// The importations of one group or two, in order of admission (then of
// position): from the groups' member lists when the counts keep them.
std::vector<int> importations_of(const RunState &s, int g1, int g2) {
    std::vector<int> out;
    const augrec *x = s.cur.data();
    auto keep_importations = [&](const std::vector<int> &positions) {
        for (int j : positions)
            if (x[j].imported == 1) out.push_back(j);
    };
    // Each list is answered in one buffer of the counts: the first is kept
    // before the second is asked.
    if (const std::vector<int> *m1 = s.queries().members_in_order(x, g1)) {
        std::vector<int> both(*m1);
        if (g2 != g1) {
            const std::vector<int> &m2 = *s.queries().members_in_order(x, g2);
            const std::size_t mid = both.size();
            both.insert(both.end(), m2.begin(), m2.end());
            std::inplace_merge(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(mid), both.end());
        }
        keep_importations(both);
    } else {
        for (int j = 0; j < num_patients; ++j)
            if (x[j].imported == 1 && (x[j].group == g1 || x[j].group == g2)) out.push_back(j);
    }
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return x[a].adm < x[b].adm; });
    return out;
}

// Allocates `members` (anchors i on side one, j on side two) in order.
// With `draw` each side is drawn and written into two; otherwise the sides
// are read from two.  Returns the log chance of the allocation.
double allocate(RunState &s, int i, int j, const std::vector<int> &members,
                std::vector<char> &two, bool draw) {
    const std::vector<std::vector<int>> seqs = sequences_of(s, members);
    auto seqs_at = [&](int pos) -> const std::vector<int> & {
        return seqs[static_cast<size_t>(std::find(members.begin(), members.end(), pos) - members.begin())];
    };
    Side one, other;
    auto join = [&](Side &side, const std::vector<int> &mine) {
        ++side.size;
        side.sequences.insert(side.sequences.end(), mine.begin(), mine.end());
    };
    join(one, seqs_at(i));
    join(other, seqs_at(j));
    double log_chance = 0.0;
    for (size_t k = 0; k < members.size(); ++k) {
        const int m = members[k];
        if (m == i || m == j) continue;
        const double p = chance_of_two(s, seqs[k], one, other);
        if (draw) two[k] = host::runif(0.0, 1.0) < p;
        log_chance += std::log(two[k] ? p : 1 - p);
        join(two[k] ? other : one, seqs[k]);
    }
    return log_chance;
}

// The pid of the earliest importation among those of `members` on the
// given side, or 0 when two share the earliest day.
int leader_of(const RunState &s, const std::vector<int> &members, const std::vector<char> &two,
              char side) {
    int best = -1, best_adm = INT_MAX;
    bool tied = false;
    for (size_t k = 0; k < members.size(); ++k) {
        if (two[k] != side) continue;
        const augrec &r = s.cur[members[k]];
        if (r.adm < best_adm) {
            best = members[k];
            best_adm = r.adm;
            tied = false;
        } else if (r.adm == best_adm) {
            tied = true;
        }
    }
    return best < 0 || tied ? 0 : s.cur[best].pid;
}

// Puts the importations at `moved` and their descendants into `group`.
void regroup_all(RunState &s, const std::vector<int> &moved, int group) {
    for (int h : moved) {
        const int old = s.cur[h].group;
        set_group(s, h, group);
        relabel_all_descendants(s, old, group, h);
    }
}

}  // namespace

Proposal propose_split_merge_exact(RunState &s) {
    const int i = choose_host(s);
    if (i < 0) return no_change(s);
    const int j = choose_host(s);
    if (j < 0 || j == i || s.cur[i].imported != 1 || s.cur[j].imported != 1)
        return no_change(s, i);
    const int gi = s.cur[i].group, gj = s.cur[j].group;
    const std::vector<int> members = importations_of(s, gi, gj);
    // Side two: j's group, or before a split j alone.
    std::vector<char> two(members.size());
    for (size_t k = 0; k < members.size(); ++k)
        two[k] = gi == gj ? members[k] == j : s.cur[members[k]].group == gj;
    Proposal p = no_change(s, i);

    if (gi == gj) {
        const double log_chance = allocate(s, i, j, members, two, true);
        const int l1 = leader_of(s, members, two, 0), l2 = leader_of(s, members, two, 1);
        if (l1 == 0 || l2 == 0) return p;
        // The side without the group's leader takes its own leader's pid.
        const char fresh = l1 == gi ? 1 : 0;
        std::vector<int> moved;
        for (size_t k = 0; k < members.size(); ++k)
            if (two[k] == fresh) moved.push_back(members[k]);
        regroup_all(s, moved, fresh ? l2 : l1);
        p.counts.n_groups = s.counts.n_groups + 1;
        p.lpr = -log_chance;
        return p;
    }

    // A merge: the later leader's group joins the earlier one's.  Labels
    // are the leaders' pids, each leader the only earliest of its group.
    int adm_i = 0, adm_j = 0;
    for (int m : members) {
        if (s.cur[m].pid == gi) adm_i = s.cur[m].adm;
        if (s.cur[m].pid == gj) adm_j = s.cur[m].adm;
    }
    if (adm_i == adm_j) return p;
    const char later = adm_i < adm_j ? 1 : 0;
    const double log_chance = allocate(s, i, j, members, two, false);
    std::vector<int> moved;
    for (size_t k = 0; k < members.size(); ++k)
        if (two[k] == later) moved.push_back(members[k]);
    regroup_all(s, moved, later ? gi : gj);
    p.counts.n_groups = s.counts.n_groups - 1;
    p.lpr = log_chance;
    return p;
}

}  // namespace velquor
