/*
 * Builds moves of an existing colonisation: a host is drawn, a coin helps pick the family, and the
 * kernel's table supplies the proposal. The helpers read s.cur and write the record at i in
 * s.prop, while new counters go into the Proposal. Draws run in a fixed order (host, coin, then
 * day, source or group), so reordering them changes a seeded run.
 */
#include "proposal/common/move_parts.h"

#include <algorithm>

#include "host/host.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/common/ratio_forms.h"

namespace velquor {

int choose_host(RunState &s) {
    int k = uniform_int(1, s.counts.n_imports + s.counts.n_acq);
    int i = s.queries().nth_colonised(s.cur.data(), k);
    if (i < 0) host::diagnostic("Error: %dth col host to move not found\n", k);
    return i;
}

Proposal propose_move_from(const MoveTable &moves, RunState &s) {
    int i = choose_host(s);
    if (i < 0) return no_change(s);
    // Drawn for importation hosts too, even outside IS where both results lead to imp2acq.
    const bool low = coin(kImportProb);
    switch (move_family(s.cur[i].imported == 1, low, s.settings.genmodel)) {
    case MoveFamily::Acq2Imp: return moves.acq2imp(s, i);
    case MoveFamily::Acq2Acq: return moves.acq2acq(s, i);
    case MoveFamily::Imp2Acq: return moves.imp2acq(s, i);
    case MoveFamily::Imp2Imp: return moves.imp2imp(s, i);
    }
    return no_change(s);
}

int move_to_new_day(RunState &s, int i, int maxday) {
    const int newday = uniform_int(s.cur[i].adm, maxday);
    s.prop[i].coltime = newday;
    return newday;
}

Proposal acq2acq(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    Window w = colonisation_window(s, i);
    int newday = move_to_new_day(s, i, w.maxday);
    // A host moved later is itself counted in the new day's population and cannot be its own
    // source. Moved from day 5 to day 8 with a count of 4, it has 3 candidates; moved to day 3, it
    // is not in the count.
    int ncand = s.queries().col_pop(s.cur.data(), newday) - (newday > old.coltime ? 1 : 0);
    // With no candidate the old day goes back, and the equal-day case of the ratio then gives 0.
    if (ncand <= 0)
        rec.coltime = old.coltime;
    else
        choose_source(s, i, newday, ncand);
    p.lpr = acq2acq_ratio(rec, old, QueriedCensus{s.queries(), s.cur.data()});
    return p;
}

Window colonisation_window(RunState &s, int i) {
    const augrec &host = s.cur[i];
    Window w;
    w.firstpos = s.queries().first_positive(s.cur.data(), i);
    w.limit = std::min(s.queries().offspring_limit(s.cur.data(), host.pid), w.firstpos);
    // Keeps the day draw from being empty: admission 10 with limit 14 gives days 10 to 14, and
    // with limit 7 gives day 10 alone.
    w.maxday = std::max(host.adm, w.limit);
    return w;
}


void become_acquisition(augrec &rec, const augrec &src) {
    rec.imported = 0;
    rec.source = src.pid;
    rec.group = src.group;
}

bool choose_source(RunState &s, int i, int newday, int ncand) {
    const augrec &host = s.cur[i];
    int rank = uniform_int(1, ncand);
    int j = s.queries().nth_source(s.cur.data(), host.pid, newday, rank);
    if (j < 0) {
        host::diagnostic("Error: %dth source for p%d not found (day %d, colpop %d)\n", rank,
                      host.pid, newday, ncand);
        return false;
    }
    become_acquisition(s.prop[i], s.cur[j]);
    return true;
}

GroupOutcome choose_group(RunState &s, int i, int day) {
    const augrec &host = s.cur[i];
    int outpop = s.queries().out_pop(s.cur.data(), day);
    // Returns before any draw, since a rank from 1 to 0 would name nobody.
    if (outpop <= 0) {
        s.prop[i].group = host.pid;
        return GroupOutcome::Own;
    }
    int rank = uniform_int(1, outpop);
    int j = s.queries().nth_earlier_importation(s.cur.data(), day, rank);
    if (j < 0) {
        host::diagnostic("Error: %dth group for p%d not found (day %d, outpop %d)\n", rank,
                      host.pid, day, outpop);
        return GroupOutcome::NotFound;
    }
    s.prop[i].group = s.cur[j].group;
    return GroupOutcome::Joined;
}

GroupOutcome become_importation(RunState &s, int i, bool coin_decides, Proposal &p) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    rec.imported = 1;
    rec.coltime = old.adm;
    rec.source = old.pid;
    p.counts.n_imports = s.counts.n_imports + 1;
    p.counts.n_acq = s.counts.n_acq - 1;
    if (s.settings.genmodel == kModelTD) {
        rec.group = old.pid;
        p.counts.n_groups = s.counts.n_groups + 1;
        return GroupOutcome::Own;
    }
    GroupOutcome g = GroupOutcome::Own;
    // The coin stands first so that it is drawn even when coin_decides is false; swapping the
    // operands would skip that draw and shift the later ones.
    if (coin(kOwnGroupProb) && coin_decides)
        rec.group = old.pid;
    else
        g = choose_group(s, i, old.adm);
    // The recount looks at the changed record i, so the group must be written before this.
    p.counts.n_groups =
        g == GroupOutcome::Own ? s.queries().tot_groups_changed(i) : s.counts.n_groups;
    return g;
}

}  // namespace velquor
