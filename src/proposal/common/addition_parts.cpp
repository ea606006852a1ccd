#include "proposal/common/addition_parts.h"

#include "host/host.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/common/move_parts.h"

namespace velquor {

int choose_patient_to_add(RunState &s) {
    int k = uniform_int(1, free_patients(s.counts));
    int i = s.queries().nth_uncolonised(s.cur.data(), k);
    if (i < 0) host::diagnostic("Error: %dth col host to move not found\n", k);
    return i;
}

int choose_patient_to_remove(RunState &s) {
    int k = uniform_int(1, s.counts.n_added);
    int i = s.queries().nth_added(s.cur.data(), k);
    if (i < 0) host::diagnostic("Error (remove): %dth col host to remove not found\n", k);
    return i;
}

bool write_added_importation(RunState &s, int i, Proposal &p) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    rec.imported = 1;
    rec.added = 1;
    rec.coltime = old.adm;
    rec.source = old.pid;

    bool own = coin(kOwnGroupProb) || s.settings.genmodel == kModelTD;
    int outpop = own ? 0 : s.queries().out_pop(s.cur.data(), old.adm);
    if (own || outpop <= 0) {
        rec.group = old.pid;
        p.counts.n_groups = s.queries().tot_groups_changed(i);
    } else {
        int rank = uniform_int(1, outpop);
        int j = s.queries().nth_earlier_importation(s.cur.data(), old.adm, rank);
        if (j < 0) {
            host::diagnostic("Error (add imp): %dth group for p%d not found (day %d, outpop %d)\n",
                          rank, old.pid, old.adm, outpop);
            restore(s, i);
            return false;
        }
        rec.group = s.cur[j].group;
        p.counts.n_groups = s.counts.n_groups;
    }
    p.counts.n_imports = s.counts.n_imports + 1;
    p.counts.n_added = s.counts.n_added + 1;
    return true;
}

int write_added_acquisition(RunState &s, int i, Proposal &p) {
    const augrec &old = s.cur[i];
    augrec &rec = s.prop[i];
    int day = uniform_int(old.adm, old.dis);
    rec.coltime = day;
    int c = s.queries().col_pop(s.cur.data(), day);
    if (c <= 0) {
        restore(s, i);
        return 0;
    }
    int rank = uniform_int(1, c);
    int j = s.queries().nth_source(s.cur.data(), old.pid, day, rank);
    if (j < 0) {
        host::diagnostic("Error (add acq): %dth source for p%d not found (day %d, colpop %d)\n",
                      rank, old.pid, day, c);
        restore(s, i);
        return 0;
    }
    rec.group = s.cur[j].group;
    rec.source = s.cur[j].pid;
    rec.imported = 0;
    rec.added = 1;
    p.counts.n_acq = s.counts.n_acq + 1;
    p.counts.n_added = s.counts.n_added + 1;
    return c;
}

void write_removal(RunState &s, int i, Proposal &p) {
    augrec &rec = s.prop[i];
    rec.coltime = rec.source = rec.group = rec.added = rec.imported = 0;
    p.counts.n_added = s.counts.n_added - 1;
    p.counts.n_groups = s.queries().tot_groups_changed(i);
    if (s.cur[i].imported == 1)
        p.counts.n_imports = s.counts.n_imports - 1;
    else
        p.counts.n_acq = s.counts.n_acq - 1;
}

}  // namespace velquor
