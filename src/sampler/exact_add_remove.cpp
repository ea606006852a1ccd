// Additions and removals of the exact kernel: the reference proposals, with
// the kind probabilities in their ratios, no acquisition after the first
// positive result, and founders that others joined left in place.
#include <cmath>

#include "host/host.h"
#include "sampler/candidate_search.h"
#include "sampler/constants.h"
#include "sampler/draws.h"
#include "sampler/exact_terms.h"
#include "sampler/move_parts.h"
#include "sampler/proposals.h"

namespace velquor {
namespace {

// For giving up after the host's proposed record has been partly written: the record is put back
// before the no-change proposal is returned.
Proposal nothing(RunState &s, int i) {
    restore(s, i);
    return no_change(s, i);
}

// Colonised patients are either acquisitions or importations, so 10 patients with 2 and 3 of them
// leave 5 free.
int free_patients(const Counters &c) { return num_patients - c.n_acq - c.n_imports; }

// log of what choosing this patient for an addition adds to the ratio:
// p_rem(y) / (n + 1) over p_add(x) / U.
double log_choice_ratio(const RunState &s) {
    // The counters are those before the addition, hence n_added + 1 for the removal that would
    // undo it. With one added colonisation and 5 free patients the two kind terms cancel, leaving
    // log(5/2).
    const Counters &c = s.counts;
    return log_remove_kind() - std::log(c.n_added + 1.0) - log_add_kind(c) +
           std::log(static_cast<double>(free_patients(c)));
}

// The patient becomes colonised on admission with itself as source. Its group is either its own
// pid or that of an earlier importation drawn by rank from the current array.
Proposal addimp(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    rec.imported = 1;
    rec.added = 1;
    rec.coltime = old.adm;
    rec.source = old.pid;

    // The coin stands to the left of ||, so it is drawn under kModelTD as well, where its result
    // cannot matter. Swapping the operands would shift all later draws.
    bool own = coin(kOwnGroupProb) || s.settings.genmodel == kModelTD;
    int outpop = own ? 0 : out_pop(s.cur.data(), old.adm);
    if (own || outpop <= 0) {
        // The own group is also the fallback when there is no earlier importation to join. Only
        // this branch recounts the groups, because joining uses a label that exists already.
        rec.group = old.pid;
        p.counts.n_groups = s.eval->tot_groups(s.prop.data());
    } else {
        int rank = uniform_int(1, outpop);
        int j = nth_earlier_importation(s.cur.data(), num_patients, old.adm, rank);
        if (j < 0) {
            host::rprintf("Error (add imp): %dth group for p%d not found (day %d, outpop %d)\n",
                          rank, old.pid, old.adm, outpop);
            return nothing(s, i);
        }
        rec.group = s.cur[j].group;
    }
    p.counts.n_imports = s.counts.n_imports + 1;
    p.counts.n_added = s.counts.n_added + 1;
    // The chance of the group is taken by its result, not by the path that led to it, so the own
    // group covers both the coin and the fallback.
    p.lpr = log_choice_ratio(s) - std::log(kImportProb) -
            log_group_probability(s.cur.data(), num_patients, i, rec.group,
                                  s.settings.genmodel);
    return p;
}

// Draws a day of the stay, then a source among those available on that day, and copies the
// source's group. No new group can arise, so n_groups is left alone.
Proposal addacq(RunState &s, int i) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    Proposal p = no_change(s, i);
    int day = uniform_int(old.adm, old.dis);
    rec.coltime = day;
    int c = col_pop(s.cur.data(), day);
    // The drawn day is already in the proposed record, so each exit from here on goes through
    // nothing() to take it out again.
    if (c <= 0) return nothing(s, i);
    int rank = uniform_int(1, c);
    int j = nth_source(s.cur.data(), num_patients, old.pid, day, rank);
    if (j < 0) {
        host::rprintf("Error (add acq): %dth source for p%d not found (day %d, colpop %d)\n",
                      rank, old.pid, day, c);
        return nothing(s, i);
    }
    // No move could bring an acquisition back from after the first positive.
    if (day > s.eval->first_positive(s.cur.data(), i)) return nothing(s, i);
    rec.group = s.cur[j].group;
    rec.source = s.cur[j].pid;
    rec.imported = 0;
    rec.added = 1;
    p.counts.n_acq = s.counts.n_acq + 1;
    p.counts.n_added = s.counts.n_added + 1;
    // Each draw enters as the inverse of its chance: a stay from day 3 to day 7 has 5 possible
    // days and adds log 5, and c possible sources add log c.
    p.lpr = log_choice_ratio(s) + std::log(old.dis - old.adm + 1.0) +
            std::log(static_cast<double>(c)) - std::log(1 - kImportProb);
    return p;
}

}  // namespace

Proposal propose_addition_exact(RunState &s) {
    int k = uniform_int(1, free_patients(s.counts));
    int i = nth_uncolonised(s.cur.data(), num_patients, k);
    if (i < 0) {
        host::rprintf("Error: %dth col host to move not found\n", k);
        return no_change(s);
    }
    // The coin's chance returns in the ratios, as kImportProb in addimp and 1 - kImportProb in
    // addacq.
    return coin(kImportProb) ? addimp(s, i) : addacq(s, i);
}

// Undoes an addition, so only records marked as added can be drawn, and the ratio mirrors those of
// addimp and addacq with the signs reversed.
Proposal propose_removal_exact(RunState &s) {
    int k = uniform_int(1, s.counts.n_added);
    int i = nth_added(s.cur.data(), num_patients, k);
    if (i < 0) {
        host::rprintf("Error (remove): %dth col host to remove not found\n", k);
        return no_change(s);
    }
    const augrec *x = s.cur.data();
    const augrec &old = s.cur[i];
    // Removing a host with offspring would leave acquisitions whose source is not colonised, so
    // the state is proposed unchanged.
    if (offspringlimit(x, old.pid) != kNoOffspring) return no_change(s, i);
    // Likewise, removing a founder would leave other importations in a group named after an
    // uncolonised patient.
    if (old.imported == 1 && leads_others(x, num_patients, i)) return no_change(s, i);

    Proposal p = no_change(s, i);
    augrec &rec = s.prop[i];
    // A coltime of 0 is what marks a patient as uncolonised; pid, adm and dis stay as they are.
    rec.coltime = rec.source = rec.group = rec.added = rec.imported = 0;
    p.counts.n_added = s.counts.n_added - 1;
    // Must follow the clearing above, since the recount reads the proposed array.
    p.counts.n_groups = s.eval->tot_groups(s.prop.data());
    if (old.imported == 1)
        p.counts.n_imports = s.counts.n_imports - 1;
    else
        p.counts.n_acq = s.counts.n_acq - 1;

    // p_add(y) / (U + 1) over p_rem(x) / n, times the addition's own draws.
    double lpr = log_add_kind(p.counts) - std::log(free_patients(s.counts) + 1.0) -
                 log_remove_kind() + std::log(static_cast<double>(s.counts.n_added));
    // The current array still holds the host as an importation, but log_group_probability passes
    // over it, so the result is the one an addition would see.
    if (old.imported == 1)
        lpr += std::log(kImportProb) +
               log_group_probability(x, num_patients, i, old.group, s.settings.genmodel);
    else
        lpr += std::log(1 - kImportProb) - std::log(old.dis - old.adm + 1.0) -
               std::log(static_cast<double>(col_pop(x, old.coltime)));
    p.lpr = lpr;
    return p;
}

}  // namespace velquor
