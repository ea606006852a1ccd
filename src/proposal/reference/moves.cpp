// Moves of an existing colonisation: a colonised host is given a different
// account of how it was colonised.  Scans and census queries read the
// current array; only the host's record of the proposed array is written.
#include <algorithm>

#include "host/host.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/common/move_parts.h"
#include "proposal/common/proposals.h"
#include "proposal/common/ratio_forms.h"
#include "proposal/reference/reference_kernel.h"

namespace velquor {
namespace {

// An acquisition becomes an importation. The ratio is taken last because it compares the finished
// proposed record with the current one.
Proposal acq2imp(RunState &s, int i) {
    const int genmodel = s.settings.genmodel;
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    become_importation(s, i, genmodel == kModelIS, p);
    p.lpr = acq2imp_ratio(s.prop[i], s.cur[i], kImportProb, kOwnGroupProb, w.maxday, genmodel,
                          QueriedCensus{s.queries(), s.cur.data()});
    return p;
}

Proposal imp2acq(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    int newday = move_to_new_day(s, i, w.maxday);
    // The count reads the current array, where the host is still colonised, so one is taken off
    // for the host itself: a count of 1 leaves no source to draw.
    int ncand = s.queries().col_pop(s.cur.data(), newday) - 1;
    if (ncand <= 0) {
        rec.imported = 1;
        rec.coltime = old.coltime;
        rec.group = old.group;
        return p;
    }
    // The counters are written only once a source is found, so a failed draw returns those of
    // no_change.
    if (!choose_source(s, i, newday, ncand)) return p;
    p.counts.n_imports = s.counts.n_imports - 1;
    p.counts.n_acq = s.counts.n_acq + 1;
    // The recount has to follow choose_source, which settles the host's new group.
    p.counts.n_groups = s.queries().tot_groups_changed(i);
    p.lpr = imp2acq_ratio(rec, old, kImportProb, kOwnGroupProb, w.maxday, s.settings.genmodel,
                          QueriedCensus{s.queries(), s.cur.data()});
    return p;
}

Proposal imp2imp(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    if (coin(kOwnGroupProb)) {
        rec.group = old.pid;
    } else if (choose_group(s, i, old.coltime) == GroupOutcome::NotFound) {
        return p;
    }
    p.counts.n_groups = s.queries().tot_groups_changed(i);
    // A draw can give back the group the host already has, for example its own pid when it founded
    // that group; p.lpr then stays as no_change set it.
    if (rec.group != old.group)
        p.lpr = imp2imp_ratio(rec, old, kOwnGroupProb, QueriedCensus{s.queries(), s.cur.data()});
    return p;
}

}  // namespace

Proposal propose_move(RunState &s) {
    // The entries are matched by position and share one signature, so swapping two would still
    // compile but run the wrong move.
    static const MoveTable moves = {acq2imp, acq2acq, imp2acq, imp2imp};
    return propose_move_from(moves, s);
}

}  // namespace velquor
