// The law of the group labels that the exact kernel adds to the likelihood.
//
// Group labels are part of the state, but the likelihood gives a labelling
// of the importations no proper probability: the IS term weighs a founder by
// tpar and a member by 1 - tpar whatever group it joins, so the labellings
// of one set of importations weigh more the more groups there are to join,
// and without a genetic model every labelling weighs 1.  Summed over
// labellings, that rewards importations in numbers: with additions the
// chain would colonise every patient.  The generative model (a member joins
// the group of a uniformly chosen earlier importation) gives a member of
// group G the further factor k_G / O, the share of the O earlier importations
// that carry G; without a genetic model the labels follow the proposals' own
// group draw.  Neither factor involves a parameter; the exact kernel's
// acceptance test adds the change in log weight (Kernel::log_weight_change).
//
// Under IS the group term also weighs every founder by tpar, including an
// importation with no earlier importation, which has no group to join and
// founds its own with certainty.  The exact kernel's target takes that
// factor away again: tpar^(-first), first being the number of such
// importations, in the acceptance test and in the updates of tpar.
#ifndef VELQUOR_PROPOSAL_EXACT_LABEL_WEIGHT_H
#define VELQUOR_PROPOSAL_EXACT_LABEL_WEIGHT_H

#include <cmath>
#include <string>
#include <vector>

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

class LabelWeight {
public:
    // arr: the starting state; adm and pid never change during a run.
    LabelWeight(const augrec *arr, int n, int genmodel);

    // log of the labels' weight in arr: one pass in order of admission.
    // first: if given, set to the number of importations with no earlier
    // importation (admitted on an earlier day).
    double log_weight(const augrec *arr, int *first = nullptr);

    // log_weight(prop) - log_weight(cur), where prop differs from cur at most
    // at the positions listed; first: if given, set to the change in the
    // number of importations with no earlier importation.  The change comes
    // from counts of cur per admission day and per group: one importation's
    // change in O(log days + a block of days + the blocks after it in its
    // run + the runs after that + the two groups' importations).  Several
    // importations (a group renamed, split or merged) change one after the
    // other through states of finite weight, founders first, whose changes
    // add up to the whole; only when no such order is found, or a group
    // names no patient, both passes.  The counts follow cur from one call
    // to the next: the change last weighed is taken into them when cur
    // shows it was accepted.
    double log_weight_change(const augrec *cur, const augrec *prop,
                             const std::vector<int> &touched, int *first = nullptr);

    // How many changes log_weight_change has weighed in whole passes.
    long whole_pass_changes() const { return whole_pass_changes_; }

    // The number of importations in cur with no earlier importation: those
    // of the first day that has any, from the counts per day.
    int first_importations(const augrec *cur);

    // For the check mode, after a step: the change log_weight_change last
    // gave (once) and first_importations of cur, against whole passes over
    // cur and the other state of that step (cur with the labels it changed
    // put back or put in); empty when both agree.
    std::string check_last_change(const augrec *cur);
    std::string check_first(const augrec *cur);

private:
    struct Label {
        bool imported;
        int group;
        bool operator==(const Label &o) const {
            return imported == o.imported && (!imported || group == o.group);
        }
    };
    static Label label_of(const augrec &r) { return Label{r.imported == 1, r.group}; }
    // ln of the weight of one importation: own group or not, k of its O
    // earlier importations carrying its group.
    double term(bool own, int carrying, int earlier) const;
    // Brings the counts to cur: the pending change taken in or dropped, or
    // everything counted afresh.
    void follow(const augrec *cur);
    void count_all(const augrec *cur);
    // The importation at position i of arr (pid and adm are fixed) enters
    // the counts (delta 1) or leaves them (-1) with label l.
    void count(const augrec *arr, int i, const Label &l, int delta);
    int day_of(int adm) const { return adm - first_day_; }
    // log_weight_change without keeping what it gave.
    double weigh_change(const augrec *cur, const augrec *prop, const std::vector<int> &touched,
                        int *first);
    // The change when only the importation at h goes from `before` to
    // `after`, and that of the first importations; false when a group names
    // no patient (then both passes).
    bool one_change(const augrec *cur, int h, const Label &before, const Label &after,
                    double &change, int &first);
    struct Change {
        int h;
        Label before, after;
    };
    // The changes of `changes` one by one, each taken into the counts and
    // then all taken out again; false when a state on the way has no finite
    // weight or a group names no patient.
    bool several_changes(const augrec *cur, std::vector<Change> &changes, double &change,
                         int &first);
    // The importations of the first day that has any, with `delta` more on
    // day `at` of the counts.
    int first_of_counts(int at, int delta) const;
    int whole_pass_first(const augrec *arr);

    int genmodel_;
    int n_;
    std::vector<int> by_adm_;  // positions in order of admission
    PidIndex index_;
    std::vector<int> carrying_;  // importations counted so far per label position
    std::vector<int> used_;

    // Importations of the followed state per admission day (own group or
    // not), and per label position.
    int first_day_ = 0;
    std::vector<int> own_, joined_;
    // Importations per day again, as a Fenwick tree: those before a day, and
    // the first day that has any, in O(log days).
    std::vector<int> by_day_tree_;
    int by_day_top_ = 1;
    void tree_add(int day, int delta);
    int importations_before(int day) const;
    int first_day_with_importations() const;  // days when none
    // What every importation admitted in a block of kBlock days adds to a
    // change when the importations before the block go from `base` to
    // base + delta, kept per block for the bases asked, until the block's
    // counts change; the same again per run of kSuper blocks, from its
    // blocks' sums.  A change then costs O(kBlock + kSuper + blocks /
    // kSuper), not O(days).
    static constexpr int kBlock = 64, kBases = 64, kSuper = 8;
    struct BlockSums {
        int lo = 0;                       // base of slot 0
        std::vector<double> sum[2];       // delta -1, +1
        std::vector<char> known[2];
    };
    std::vector<int> block_total_;        // importations per block
    std::vector<BlockSums> block_sums_;
    std::vector<int> super_total_;        // importations per run of kSuper blocks
    std::vector<BlockSums> super_sums_;
    double later_days(int first, int last, int o, int delta, int *o_after) const;
    // The slot of `sums` for base and delta, filled by `compute` when not known.
    template <class Compute>
    static double cached(BlockSums &sums, int base, int delta, Compute compute);
    double block_change(int block, int base, int delta);
    double super_change(int super, int base, int delta);
    static void forget(BlockSums &sums);
    void forget_block(int block);
    // std::log of 0 .. n_ + 1, the values the change adds.
    std::vector<double> log_of_;
    double log_count(int k) const {
        return k >= 0 && k < static_cast<int>(log_of_.size()) ? log_of_[static_cast<size_t>(k)]
                                                              : std::log(static_cast<double>(k));
    }
    std::vector<std::vector<int>> members_;
    int unnamed_ = 0;  // importations whose group names no patient
    const augrec *followed_ = nullptr;
    bool counted_ = false;
    // The labels of the followed state, as the counts hold them.
    std::vector<Label> labels_;
    std::vector<Change> pending_;
    bool recount_ = false;  // the last change was weighed in whole passes
    long whole_pass_changes_ = 0;
    std::vector<int> adms_;  // scratch
    // What log_weight_change last gave and the labels it weighed, until the
    // check mode has looked at it.
    struct LastChange {
        bool unchecked = false;
        double change = 0.0;
        int first = 0;
        std::vector<Change> labels;
    } last_;
    std::vector<augrec> other_;  // scratch of check_last_change
};

}  // namespace velquor

#endif
