#include "proposal/exact/exact_handover.h"

#include <climits>
#include <cmath>
#include <vector>

#include "proposal/common/addition_parts.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/common/group_relabel.h"
#include "ward/pid_index.h"
#include "ward/ward_constants.h"

namespace velquor {
namespace {

// log of the chance of the founder-in direction from the state without the
// founder (counters c, `imports` importations in the group taken over),
// less that of the founder-away direction from the state with it
// (counters with).  Both run where additions are offered, so each starts
// with the chance of a move.
double log_in_over_away(const Counters &c, int imports, const Counters &with) {
    return log_move_kind(c, kExactMoveWeight) - std::log(static_cast<double>(free_patients(c))) +
           std::log(static_cast<double>(imports)) - std::log(static_cast<double>(c.n_imports)) -
           log_move_kind(with, kExactMoveWeight) + std::log(static_cast<double>(with.n_added));
}

// The records of the current state in `group`.
std::vector<int> members_of(const RunState &s, int group) {
    const augrec *x = s.cur.data();
    if (const std::vector<int> *m = s.queries().members_in_order(x, group)) return *m;
    std::vector<int> out;
    for (int j = 0; j < num_patients; ++j)
        if (x[j].coltime != 0 && x[j].group == group) out.push_back(j);
    return out;
}

Proposal founder_away(RunState &s) {
    if (s.counts.n_added == 0) return no_change(s);
    const int l = choose_patient_to_remove(s);
    if (l < 0) return no_change(s);
    const augrec *x = s.cur.data();
    const augrec &founder = x[l];
    if (founder.imported != 1 || founder.group != founder.pid) return no_change(s, l);
    if (s.queries().offspring_limit(x, founder.pid) != kNoOffspring) return no_change(s, l);
    const std::vector<int> members = members_of(s, founder.pid);
    int next = -1, next_adm = INT_MAX, imports = 0;
    bool tied = false;
    for (int j : members) {
        if (j == l || x[j].imported != 1) continue;
        ++imports;
        if (x[j].adm < next_adm) {
            next = j;
            next_adm = x[j].adm;
            tied = false;
        } else if (x[j].adm == next_adm) {
            tied = true;
        }
    }
    // Alone in its group it is an ordinary removal's; two next importations
    // on one day would both lead the group left.
    if (next < 0 || tied) return no_change(s, l);

    Proposal p = no_change(s, l);
    write_removal(s, l, p);
    p.counts.n_groups = s.counts.n_groups;
    s.touch(l);
    for (int j : members)
        if (j != l) set_group(s, j, x[next].pid);
    p.lpr = log_in_over_away(p.counts, imports, s.counts);
    return p;
}

Proposal founder_in(RunState &s) {
    if (free_patients(s.counts) == 0 || s.counts.n_imports == 0) return no_change(s);
    const int l = choose_patient_to_add(s);
    if (l < 0) return no_change(s);
    const augrec *x = s.cur.data();
    const int g = uniform_int(1, s.counts.n_imports);
    const int k = s.queries().nth_earlier_importation(x, studyspan + 1, g);
    if (k < 0) return no_change(s, l);
    const int group = x[k].group;
    const int leader = s.queries().pids().first_position(group);
    if (leader < 0 || !(x[leader].adm > x[l].adm)) return no_change(s, l);
    const std::vector<int> members = members_of(s, group);
    int imports = 0;
    for (int j : members) imports += x[j].imported == 1;

    Proposal p = no_change(s, l);
    augrec &rec = s.prop[l];
    rec.imported = 1;
    rec.added = 1;
    rec.coltime = rec.adm;
    rec.source = rec.pid;
    rec.group = rec.pid;
    p.counts.n_imports = s.counts.n_imports + 1;
    p.counts.n_added = s.counts.n_added + 1;
    s.touch(l);
    for (int j : members) set_group(s, j, x[l].pid);
    p.lpr = -log_in_over_away(s.counts, imports, p.counts);
    return p;
}

}  // namespace

Proposal propose_handover_exact(RunState &s) {
    return coin(0.5) ? founder_away(s) : founder_in(s);
}

}  // namespace velquor
