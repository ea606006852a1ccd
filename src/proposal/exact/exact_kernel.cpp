#include "proposal/exact/exact_kernel.h"

#include <cmath>
#include <memory>
#include <string>

#include "host/host.h"
#include "likelihood/day_census.h"

#include "proposal/common/draws.h"
#include "proposal/common/group_relabel.h"
#include "proposal/common/record_checks.h"
#include "proposal/exact/exact_handover.h"
#include "proposal/exact/exact_regroup.h"
#include "proposal/exact/exact_split_merge.h"
#include "proposal/exact/exact_switch.h"
#include "proposal/exact/group_candidates.h"
#include "proposal/exact/label_weight.h"
#include "proposal/exact/near_patients.h"
#include "proposal/exact/valid_state.h"

namespace velquor {
namespace {

// Updates of p, z and beta inside an iteration's sweep of steps: about ten
// per sweep on a ward of 300 patients, where the rates and the network's
// counts then mix twice as fast per second as with one update per
// iteration; each update costs about as much as one step.
constexpr int kStepsBetweenRateUpdates = 30;

// The labels' weight, with its counts of the current state, and the near
// lists of the group moves, built at their first use: the exact kernel's
// own state in a run.
class ExactState : public KernelState {
public:
    ExactState(const augrec *arr, int n, int genmodel) : weight(arr, n, genmodel) {}
    LabelWeight weight;
    int near_k = kNearPatients;
    std::unique_ptr<NearPatients> near;
};

ExactState &exact_state(RunState &s) {
    if (!s.kernel_state)
        s.kernel_state.reset(new ExactState(s.cur.data(), num_patients, s.settings.genmodel));
    return static_cast<ExactState &>(*s.kernel_state);
}

class ExactKernel : public Kernel {
public:
    const char *name() const override { return "exact"; }

    // The incremental counts vouch for every term of a valid state on a
    // study they can hold.
    std::string check_start(const Study &st) const override {
        if (st.studyspan > DayCensus::kMaxWindowDays)
            return "the exact kernel counts at most " +
                   std::to_string(DayCensus::kMaxWindowDays) + " study days; `studyspan` is " +
                   std::to_string(st.studyspan) + ".";
        std::string why = check_valid_state(st.start.data(), st.num_patients, st.results,
                                            st.studyspan, st.genmodel);
        if (why.empty()) return why;
        return "the exact kernel needs a valid starting network: " + why;
    }

    void prepare_start(Study &st) const override {
        mark_unrequired_colonisations(st.start.data(), st.num_patients, st.results,
                                      st.studyspan);
        st.start_counts = count_records(st.start.data(), st.num_patients);
    }

    bool offers_additions(const RunSettings &st) const override {
        return offers_additions_under_every_model(st.augmode);
    }

    // Only a moved host's descendants follow it, every one of them; a group
    // is renamed only when the handover gives it another founder.
    Proposal propose(RunState &s, Kind drawn) const override {
        // Under IS a move may weigh every group at once; the chance is
        // drawn only when somebody is colonised, so that the additions'
        // kind chances stay as they are.
        if (drawn == Kind::Move && offers_group_moves(s.settings.genmodel) &&
            !nobody_colonised(s.counts)) {
            const double u = host::runif(0.0, 1.0);
            if (u < kRegroupChance) return propose_regroup_exact(s);
            if (u < kRegroupChance + kSwitchChance) return propose_switch_exact(s);
            if (u < kRegroupChance + kSwitchChance + kSplitMergeChance)
                return propose_split_merge_exact(s);
            if (u < kRegroupChance + kSwitchChance + kSplitMergeChance + kHandoverChance &&
                offers_additions(s.settings))
                return propose_handover_exact(s);
        }
        if (drawn == Kind::Move && offers_relabelling(s.settings.genmodel) &&
            !nobody_colonised(s.counts) && coin(kRelabelChance))
            return propose_relabel_exact(s);
        Kind kind = drawn;
        Proposal p = propose_kind(s, kind);
        if (p.i >= 0) {
            s.touch(p.i);
            const int old_group = s.cur[p.i].group;
            const int new_group = s.prop[p.i].group;
            if (kind == Kind::Move && new_group != old_group)
                relabel_all_descendants(s, old_group, new_group, p.i);
        }
        return p;
    }

    // The change in the labels' weight and, under IS, in the factor tpar
    // that the group term gives the importations with no earlier
    // importation (label_weight.h); labels are fixed under TD.
    double log_weight_change(RunState &s) const override {
        if (s.settings.genmodel == kModelTD) return 0.0;
        LabelWeight &w = weight(s);
        int first = 0;
        const double change = w.log_weight_change(s.cur.data(), s.prop.data(), s.touched, &first);
        if (s.settings.genmodel != kModelIS || first == 0) return change;
        return change - first * std::log(s.params[kTpar]);
    }

    // From the label weight's counts: the tpar updates of every iteration
    // ask for it.
    double tpar_power(RunState &s) const override {
        if (s.settings.genmodel != kModelIS) return 0.0;
        LabelWeight &w = weight(s);
        return -static_cast<double>(w.first_importations(s.cur.data()));
    }

    double move_weight() const override { return kExactMoveWeight; }
    bool keeps_rates_in_support() const override { return true; }
    bool skips_unchanged_proposals() const override { return true; }
    int steps_between_rate_updates() const override { return kStepsBetweenRateUpdates; }

    std::string check_state(const RunState &s) const override {
        std::string why = check_record_forms(s.cur.data(), s.study);
        if (!why.empty()) return why;
        if (s.kernel_state) {
            LabelWeight &w = static_cast<ExactState &>(*s.kernel_state).weight;
            why = w.check_last_change(s.cur.data());
            if (!why.empty()) return why;
            why = w.check_first(s.cur.data());
            if (!why.empty()) return why;
        }
        return check_valid_state(s.cur.data(), s.study.num_patients, s.study.results,
                                 s.study.studyspan, s.study.genmodel);
    }

private:
    static LabelWeight &weight(RunState &s) { return exact_state(s).weight; }

    // An addition stands in for the move only where a removal can undo it.
    // `kind` becomes the kind that was proposed.
    static Proposal propose_kind(RunState &s, Kind &kind) {
        switch (kind) {
        case Kind::Move:
            if (!nobody_colonised(s.counts)) return propose_move_exact(s);
            if (!offers_additions_under_every_model(s.settings.augmode)) return no_change(s);
            kind = Kind::Addition;
            return propose_addition_exact(s);
        case Kind::Addition: return propose_addition_exact(s);
        case Kind::Removal: return propose_removal_exact(s);
        }
        return no_change(s);
    }
};

}  // namespace

const NearPatients &near_patients(RunState &s) {
    ExactState &e = exact_state(s);
    if (!e.near)
        e.near.reset(new NearPatients(s.cur.data(), num_patients, s.queries().pids(),
                                      s.data.distance, s.data.seq_pid, num_sequences, e.near_k));
    return *e.near;
}

void use_near_patients(RunState &s, int k) {
    ExactState &e = exact_state(s);
    e.near_k = k;
    e.near.reset();
}

const Kernel &exact_kernel() {
    static const ExactKernel kernel;
    return kernel;
}

}  // namespace velquor
