// Moves of an existing colonisation: a colonised host is given a different
// account of how it was colonised.  Scans and census queries read the
// current array; only the host's record of the proposed array is written.
#include <algorithm>

#include "host/host.h"
#include "sampler/candidate_search.h"
#include "sampler/constants.h"
#include "sampler/draws.h"
#include "sampler/move_parts.h"
#include "sampler/proposals.h"

namespace velquor {
namespace {

// Turns an acquisition into an importation. The ratio needs w.maxday because the reverse move,
// imp2acq, draws its day uniformly up to that same bound.
Proposal acq2imp(RunState &s, int i) {
    const int genmodel = s.settings.genmodel;
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    become_importation(s, i, genmodel == kModelIS, p);
    p.lpr = lpr_acq2imp(s.prop[i], s.cur[i], kImportProb, kOwnGroupProb, w.maxday, i, genmodel);
    return p;
}

Proposal imp2acq(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    int newday = uniform_int(old.adm, w.maxday);
    rec.coltime = newday;
    // The host is itself among the colonised in the current array and cannot be its own source, so
    // one is taken off.
    int ncand = col_pop(s.cur.data(), newday) - 1;
    // No candidate source on that day: the record goes back to the old importation and p keeps the
    // no-change counts and ratio.
    if (ncand <= 0) {
        rec.imported = 1;
        rec.coltime = old.coltime;
        rec.group = old.group;
        return p;
    }
    if (!choose_source(s, i, newday, ncand)) return p;
    p.counts.n_imports = s.counts.n_imports - 1;
    p.counts.n_acq = s.counts.n_acq + 1;
    p.counts.n_groups = s.eval->tot_groups(s.prop.data(), i);
    p.lpr = lpr_imp2acq(rec, old, kImportProb, kOwnGroupProb, w.maxday, i,
                        s.settings.genmodel);
    return p;
}

Proposal imp2imp(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    // Either the host founds a group named by its own pid, or it joins one picked by choose_group
    // for its unchanged day.
    if (coin(kOwnGroupProb)) {
        rec.group = old.pid;
    } else if (choose_group(s, i, old.coltime) == GroupOutcome::NotFound) {
        return p;
    }
    p.counts.n_groups = s.eval->tot_groups(s.prop.data(), i);
    // A draw that lands on the group already held leaves p.lpr as no_change set it.
    if (rec.group != old.group) p.lpr = lpr_imp2imp(rec, old, kOwnGroupProb, i);
    return p;
}

}  // namespace

// An acquisition moved to another day, possibly with another source.
Proposal acq2acq(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    int newday = uniform_int(old.adm, w.maxday);
    rec.coltime = newday;
    // The host counts among the colonised only on days after its current colonisation. With
    // coltime 5, a count of 3 on day 8 leaves 2 candidates, while on day 4 nothing is taken off.
    int ncand = col_pop(s.cur.data(), newday) - (newday > old.coltime ? 1 : 0);
    if (ncand <= 0)
        rec.coltime = old.coltime;
    else
        choose_source(s, i, newday, ncand);
    p.lpr = lpr_acq2acq(rec, old, i);
    return p;
}

// The last day allowed is bounded by the host's offspring and first positive, but is never before
// admission. With adm 10, offspring limit 14 and first positive 12, maxday is 12; a first positive
// of 8 gives limit 8 but maxday 10.
Window colonisation_window(RunState &s, int i) {
    const augrec &host = s.cur[i];
    Window w;
    w.firstpos = s.eval->first_positive(s.cur.data(), i);
    w.limit = std::min(offspringlimit(s.cur.data(), host.pid), w.firstpos);
    w.maxday = std::max(host.adm, w.limit);
    return w;
}

Proposal propose_move(RunState &s) {
    int i = choose_host(s);
    if (i < 0) return no_change(s);
    bool low = coin(kImportProb);
    // imp2imp is reachable under IS alone; under other models an importation goes to imp2acq
    // whatever the coin says.
    if (s.cur[i].imported == 1)
        return (low && s.settings.genmodel == kModelIS) ? imp2imp(s, i) : imp2acq(s, i);
    return low ? acq2imp(s, i) : acq2acq(s, i);
}

}  // namespace velquor
