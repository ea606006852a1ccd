// Moves of the exact kernel.  They draw as the reference moves do, but a
// move that its reverse could not undo is not proposed, and each ratio is
// the true ratio of the two proposal probabilities.
#include <cmath>

#include "host/host.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/common/group_relabel.h"
#include "proposal/common/move_parts.h"
#include "proposal/common/proposals.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/exact/exact_terms.h"
#include "proposal/exact/group_sources.h"

namespace velquor {
namespace {

Proposal nothing(RunState &s, int i) {
    restore(s, i);
    return no_change(s, i);
}

Proposal acq2imp(RunState &s, int i) {
    const augrec &old = s.cur[i];
    const int genmodel = s.settings.genmodel;
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    if (become_importation(s, i, true, p) == GroupOutcome::NotFound) return nothing(s, i);
    const augrec *x = s.cur.data();
    const int group = s.prop[i].group;
    p.lpr = log_variant_ratio(genmodel) - std::log(w.limit - old.adm + 1.0) +
            log_source_back(s, x, i, s.queries().col_pop(x, old.coltime), group) -
            log_group_probability(s, x, i, group);
    return p;
}

Proposal imp2acq(RunState &s, int i) {
    const augrec &old = s.cur[i];
    const augrec *x = s.cur.data();
    Window w = colonisation_window(s, i);
    // An offspring colonised on the admission day leaves no day to move to;
    // a founder that others joined cannot be rebuilt by the reverse move.
    if (w.limit < old.adm || leads_others(s, i)) return nothing(s, i);

    Proposal p = no_change(s, i);
    int newday = move_to_new_day(s, i, w.limit);
    int ncand = s.queries().col_pop(x, newday) - 1;
    if (ncand <= 0) return nothing(s, i);
    const int same = same_group_sources(s, x, i, newday, old.group);
    if (!choose_source_preferring(s, i, newday, ncand, old.group, same)) return nothing(s, i);
    p.counts.n_imports = s.counts.n_imports - 1;
    p.counts.n_acq = s.counts.n_acq + 1;
    p.counts.n_groups = s.queries().tot_groups_changed(i);
    p.lpr = -log_variant_ratio(s.settings.genmodel) + std::log(w.limit - old.adm + 1.0) -
            log_source_chance(ncand, same, s.prop[i].group == old.group) +
            log_group_probability(s, x, i, old.group);
    return p;
}

Proposal imp2imp(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    const augrec *x = s.cur.data();
    if (leads_others(s, i)) return nothing(s, i);
    Proposal p = no_change(s, i);
    if (coin(kOwnGroupProb))
        rec.group = old.pid;
    else if (choose_group(s, i, old.adm) == GroupOutcome::NotFound)
        return nothing(s, i);
    if (rec.group == old.group) return nothing(s, i);
    p.counts.n_groups = s.queries().tot_groups_changed(i);
    p.lpr = log_group_probability(s, x, i, old.group) -
            log_group_probability(s, x, i, rec.group);
    return p;
}

}  // namespace

Proposal propose_relabel_exact(RunState &s) {
    const int i = choose_host(s);
    if (i < 0) return no_change(s);
    if (s.cur[i].imported != 1) return no_change(s, i);
    const int old_group = s.cur[i].group;
    Proposal p = imp2imp(s, i);
    s.touch(i);
    if (s.prop[i].group != old_group) relabel_all_descendants(s, old_group, s.prop[i].group, i);
    return p;
}

Proposal propose_move_exact(RunState &s) {
    static const MoveTable moves = {acq2imp, acq2acq, imp2acq, imp2imp};
    return propose_move_from(moves, s);
}

}  // namespace velquor
