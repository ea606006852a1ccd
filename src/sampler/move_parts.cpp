/*
 * Draws hosts, sources and groups by rank and rewrites the host's proposed record to match.
 * Selections read the current array, and the functions that take the run state write only
 * s.prop[i], so a draw never sees a half-written proposal. Ranks count from 1, and a failed search
 * gives -1, which the callers report.
 */
#include "sampler/move_parts.h"

#include "host/host.h"
#include "sampler/candidate_search.h"
#include "sampler/constants.h"
#include "sampler/draws.h"
#include "ward/state_queries.h"

namespace velquor {

int nth_colonised(const augrec *arr, int n, int k) {
    int at = -1;
    // The index answers if there is one for this array and it can serve the query; otherwise the
    // scan below does. Both must number the records alike, or the same draw would pick different
    // patients.
    if (const StateQueries *q = state_queries_for(arr))
        if (q->nth(StateQueries::Rank::Colonised, n, k, at)) return at;
    int count = 0;
    // The count rises only on colonised records: for coltimes 0, 4, 0, 2 and k = 2 the result is
    // index 3.
    for (int j = 0; j < n; ++j)
        if (arr[j].coltime > 0 && ++count == k) return j;
    return -1;
}

int choose_host(RunState &s) {
    // The range comes from the counters and the search from the records, so the two must agree for
    // each rank to be found.
    int k = uniform_int(1, s.counts.n_imports + s.counts.n_acq);
    int i = nth_colonised(s.cur.data(), num_patients, k);
    if (i < 0) host::rprintf("Error: %dth col host to move not found\n", k);
    return i;
}

// An acquisition shares its source's group; coltime is left for the caller to set.
void become_acquisition(augrec &rec, const augrec &src) {
    rec.imported = 0;
    rec.source = src.pid;
    rec.group = src.group;
}

// ncand must be the number of sources nth_source can find on newday. On failure the proposed
// record is not written here.
bool choose_source(RunState &s, int i, int newday, int ncand) {
    const augrec &host = s.cur[i];
    int rank = uniform_int(1, ncand);
    int j = nth_source(s.cur.data(), num_patients, host.pid, newday, rank);
    if (j < 0) {
        host::rprintf("Error: %dth source for p%d not found (day %d, colpop %d)\n", rank,
                      host.pid, newday, ncand);
        return false;
    }
    become_acquisition(s.prop[i], s.cur[j]);
    return true;
}

GroupOutcome choose_group(RunState &s, int i, int day) {
    const augrec &host = s.cur[i];
    int outpop = out_pop(s.cur.data(), day);
    // With nobody to join, the host founds its own group and no rank is drawn.
    if (outpop <= 0) {
        s.prop[i].group = host.pid;
        return GroupOutcome::Own;
    }
    int rank = uniform_int(1, outpop);
    int j = nth_earlier_importation(s.cur.data(), num_patients, day, rank);
    if (j < 0) {
        host::rprintf("Error: %dth group for p%d not found (day %d, outpop %d)\n", rank,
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
        // The former acquisition leaves its source's group and founds one of its own, so no
        // recount is needed.
        p.counts.n_groups = s.counts.n_groups + 1;
        return GroupOutcome::Own;
    }
    GroupOutcome g = GroupOutcome::Own;
    // The coin is drawn even if coin_decides is false, which keeps the sequence of draws the same;
    // the group then comes from choose_group.
    if (coin(kOwnGroupProb) && coin_decides)
        rec.group = old.pid;
    else
        g = choose_group(s, i, old.adm);
    // Joining uses a group that exists already, so the count stands; founding one calls for a
    // recount of the proposed array.
    p.counts.n_groups =
        g == GroupOutcome::Own ? s.eval->tot_groups(s.prop.data(), i) : s.counts.n_groups;
    return g;
}

int nth_uncolonised(const augrec *arr, int n, int k) {
    int at = -1;
    if (const StateQueries *q = state_queries_for(arr))
        if (q->nth(StateQueries::Rank::Uncolonised, n, k, at)) return at;
    int count = 0;
    for (int j = 0; j < n; ++j)
        if (arr[j].coltime == 0 && ++count == k) return j;
    return -1;
}

int nth_added(const augrec *arr, int n, int k) {
    int at = -1;
    // Same scheme as nth_colonised: the index first, then the scan.
    if (const StateQueries *q = state_queries_for(arr))
        if (q->nth(StateQueries::Rank::Added, n, k, at)) return at;
    int count = 0;
    for (int j = 0; j < n; ++j)
        if (arr[j].added == 1 && ++count == k) return j;
    return -1;
}

}  // namespace velquor
