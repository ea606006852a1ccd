#include "proposal/reference/reference_kernel.h"

#include <vector>

#include "proposal/common/group_relabel.h"
#include "proposal/common/record_checks.h"
#include "ward/ward_constants.h"

namespace velquor {
namespace {

// Running minimum of the admission search of the group relabelling.
constexpr int kNoCandidate = kNoDay;

// An importation ceased to be one: its old group is renamed after the
// remaining importation of that group admitted first.
// The proposed state differs from the current one at the host only, so the
// old group's records are those of the current state, host included; without
// an index every record is looked at.
void relabel_lost_importation(RunState &s, int old_group, int host_pid) {
    const std::vector<int> *members = s.queries().members_in_order(s.cur.data(), old_group);
    const int count = members ? static_cast<int>(members->size()) : num_patients;
    auto at = [&](int k) { return members ? (*members)[static_cast<size_t>(k)] : k; };
    int min_adm = kNoCandidate;
    int kept = -1;
    for (int k = 0; k < count; ++k) {
        const augrec &r = s.prop[at(k)];
        if (r.group == old_group && r.imported == 1 && r.pid != host_pid && r.adm < min_adm) {
            min_adm = r.adm;
            kept = at(k);
        }
    }
    if (min_adm == kNoCandidate) return;
    const int label = s.prop[kept].pid;
    if (label == s.prop[0].group) return;
    for (int k = 0; k < count; ++k)
        if (s.prop[at(k)].group == old_group) set_group(s, at(k), label);
}

// `drawn_move`: the step drew a move (even if it became an addition); only
// then may the host's descendants follow it to its new group.
void relabel(RunState &s, int i, bool drawn_move) {
    const augrec &old = s.cur[i];
    const int old_group = old.group;
    const int new_group = s.prop[i].group;
    if (old.imported == 1 && s.prop[i].imported == 0)
        relabel_lost_importation(s, old_group, old.pid);
    else if (new_group != old_group && drawn_move)
        relabel_descendants(s, old_group, new_group, old.pid);
}

class ReferenceKernel : public Kernel {
public:
    const char *name() const override { return "reference"; }

    // Any network is run as given.
    std::string check_start(const Study &) const override { return std::string(); }

    bool offers_additions(const RunSettings &st) const override {
        return velquor::offers_additions(st.augmode, st.genmodel);
    }

    double log_weight_change(RunState &) const override { return 0.0; }

    double tpar_power(RunState &) const override { return 0.0; }

    // Every kind of step equally likely.
    double move_weight() const override { return kEqualKinds; }

    // Its priors are the unrestricted exponential ones.
    bool keeps_rates_in_support() const override { return false; }

    // Every step draws its acceptance uniform.
    bool skips_unchanged_proposals() const override { return false; }
    int steps_between_rate_updates() const override { return 0; }

    Proposal propose(RunState &s, Kind drawn) const override {
        Proposal p = propose_kind(s, drawn);
        if (p.i >= 0) {
            s.touch(p.i);
            relabel(s, p.i, drawn == Kind::Move);
        }
        return p;
    }

    // The reference moves can leave an acquisition whose source is not
    // colonised on its day, and a group named after a patient who left it:
    // only the records' own form is kept.
    std::string check_state(const RunState &s) const override {
        return check_record_forms(s.cur.data(), s.study);
    }

private:
    // With nobody colonised the move becomes an addition.
    static Proposal propose_kind(RunState &s, Kind kind) {
        switch (kind) {
        case Kind::Move:
            return nobody_colonised(s.counts) ? propose_addition(s) : propose_move(s);
        case Kind::Addition: return propose_addition(s);
        case Kind::Removal: return propose_removal(s);
        }
        return no_change(s);
    }
};

}  // namespace

const Kernel &reference_kernel() {
    static const ReferenceKernel kernel;
    return kernel;
}

}  // namespace velquor
