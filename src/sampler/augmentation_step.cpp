#include "sampler/augmentation_step.h"

#include <cmath>

#include "host/host.h"
#include "sampler/constants.h"
#include "sampler/proposals.h"

namespace velquor {
namespace {

enum class Kind { Move, Addition, Removal };

struct KindChoice {
    Kind kind;
    bool relabel;  // the descendants of the host may follow it to its new group
};

KindChoice choose_kind(const RunState &s) {
    double u0 = 0.0;
    if (s.settings.augmode != 1 && s.settings.genmodel != kModelIS)
        u0 = host::runif(0.0, s.counts.n_added != 0 ? 3.0 : 2.0);
    KindChoice c{Kind::Move, u0 < 1.0};
    if (u0 >= 2.0)
        c.kind = Kind::Removal;
    else if (u0 >= 1.0)
        c.kind = Kind::Addition;
    return c;
}

bool nobody_colonised(const RunState &s) { return s.counts.n_acq + s.counts.n_imports <= 0; }

// The reference kernel's proposal for a kind: with nobody colonised the move
// becomes an addition.
Proposal propose_reference(RunState &s, Kind kind) {
    switch (kind) {
    case Kind::Move: return nobody_colonised(s) ? propose_addition(s) : propose_move(s);
    case Kind::Addition: return propose_addition(s);
    case Kind::Removal: return propose_removal(s);
    }
    return no_change(s);
}

// The exact kernel's: an addition stands in for the move only where a
// removal can undo it.
// `kind` becomes the kind that was proposed.
Proposal propose_exact(RunState &s, Kind &kind) {
    switch (kind) {
    case Kind::Move:
        if (!nobody_colonised(s)) return propose_move_exact(s);
        if (s.settings.augmode == 1 || s.settings.genmodel == kModelIS) return no_change(s);
        kind = Kind::Addition;
        return propose_addition_exact(s);
    case Kind::Addition: return propose_addition_exact(s);
    case Kind::Removal: return propose_removal_exact(s);
    }
    return no_change(s);
}

void set_group(RunState &s, int j, int group) {
    s.prop[j].group = group;
    s.touch(j);
}

// An importation ceased to be one: its old group is renamed after the
// remaining importation of that group admitted first.
void relabel_lost_importation(RunState &s, int old_group, int host_pid) {
    const int n = num_patients;
    int min_adm = kNoCandidate;
    int kept = -1;
    for (int j = 0; j < n; ++j) {
        const augrec &r = s.prop[j];
        if (r.group == old_group && r.imported == 1 && r.pid != host_pid && r.adm < min_adm) {
            min_adm = r.adm;
            kept = j;
        }
    }
    if (min_adm == kNoCandidate) return;
    const int label = s.prop[kept].pid;
    if (label == s.prop[0].group) return;
    for (int j = 0; j < n; ++j)
        if (s.prop[j].group == old_group) set_group(s, j, label);
}

// The host moved to another group: those colonised from it, directly or
// down a chain of sources in the current state, move with it.
void relabel_descendants(RunState &s, int old_group, int new_group, int host_pid) {
    const int n = num_patients;
    for (int j = 0; j < n; ++j) {
        const augrec &r = s.prop[j];
        if (r.group == old_group && r.pid != host_pid &&
            s.eval->directdescendant(s.cur.data(), r.pid, host_pid) == 1)
            set_group(s, j, new_group);
    }
}

void relabel(RunState &s, int i, bool relabel_flag) {
    const augrec &old = s.cur[i];
    const int old_group = old.group;
    const int new_group = s.prop[i].group;
    if (old.imported == 1 && s.prop[i].imported == 0)
        relabel_lost_importation(s, old_group, old.pid);
    else if (new_group != old_group && relabel_flag)
        relabel_descendants(s, old_group, new_group, old.pid);
}

// The exact kernel never renames a group: only a moved host's descendants
// follow it.
void relabel_exact(RunState &s, int i, Kind kind) {
    const int old_group = s.cur[i].group;
    const int new_group = s.prop[i].group;
    if (kind == Kind::Move && new_group != old_group)
        relabel_descendants(s, old_group, new_group, s.cur[i].pid);
}

// Makes the two arrays equal again, copying dst from src.
void settle(RunState &s, std::vector<augrec> &dst, const std::vector<augrec> &src) {
    if (s.eval->literal()) {
        copyaugdata(dst.data(), src.data());
    } else {
        for (int j : s.touched) dst[j] = src[j];
    }
    for (int j : s.touched) s.is_touched[j] = 0;
    s.touched.clear();
}

}  // namespace

void augmentation_step(RunState &s) {
    KindChoice choice = choose_kind(s);
    const bool exact = s.settings.kernel == Kernel::Exact;
    Proposal p = exact ? propose_exact(s, choice.kind) : propose_reference(s, choice.kind);
    if (p.i >= 0) {
        s.touch(p.i);
        if (exact)
            relabel_exact(s, p.i, choice.kind);
        else
            relabel(s, p.i, choice.relabel);
    }
    s.lpr = p.lpr;

    s.eval->stage(s.touched);
    double ll_prop = s.eval->loglikelihood(s.params, s.prop.data(), p.counts.n_imports);
    double u = host::runif(0.0, 1.0);
    if (std::log(u) < (ll_prop - s.ll_cur) + s.lpr) {
        s.eval->accept();
        settle(s, s.cur, s.prop);
        s.counts = p.counts;
        s.ll_cur = ll_prop;
    } else {
        s.eval->reject();
        settle(s, s.prop, s.cur);
    }
}

void augmentation_steps(RunState &s) {
    if (s.settings.augmode <= 0 || s.settings.n_aug <= 0) return;
    for (int step = 1; step <= s.settings.n_aug; ++step) augmentation_step(s);
}

}  // namespace velquor
