// Indexes of one state that the proposals query at every step: the k-th
// colonised, free or added record in array order (a Fenwick tree each) and
// the records colonised by each patient.  Kept up to date record by record,
// with the same staging as the likelihood counts.
#ifndef VELQUOR_LIKELIHOOD_RECORD_INDEX_H
#define VELQUOR_LIKELIHOOD_RECORD_INDEX_H

#include <vector>

#include "likelihood/group_slots.h"
#include "likelihood/undo_log.h"
#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

// Counts of flagged positions with the k-th flagged one found in O(log n).
class RankTree {
public:
    explicit RankTree(int n = 0);
    void add(int pos, int delta, UndoLog<int> &log);
    // Position of the k-th flagged position, or -1.
    int select(int k) const;
    // Flags at positions before pos.
    int count_before(int pos) const;
    int total() const { return total_; }
    void set_total(int t) { total_ = t; }

private:
    std::vector<int> tree_;  // 1-based Fenwick tree
    int top_ = 1;            // largest power of two <= size
    int total_ = 0;
};

// Flagged positions, each with a fixed key (an admission day): the k-th
// flagged position in order among those whose key is below a bound, in
// O(log^2 n).  A Fenwick tree over positions whose every node keeps its
// positions' keys sorted with a Fenwick tree of flags over them.
class KeyedRankTree {
public:
    KeyedRankTree() = default;
    KeyedRankTree(const std::vector<int> &keys);
    void add(int pos, int delta, UndoLog<int> &log);
    // Position of the k-th flagged position whose key is below `bound`, or -1.
    int select_below(int bound, int k) const;

private:
    // Flags of node x (1-based) whose key is below bound.
    int count_below(int x, int bound) const;

    int n_ = 0, top_ = 1;
    std::vector<int> key_;               // by position
    std::vector<int> begin_;             // node x's slots: begin_[x] .. begin_[x + 1]
    std::vector<int> sorted_, flags_;    // per slot: key, 1-based Fenwick cell
    // Per position, the first slot of its key in each node above it, in
    // the order add visits them.
    std::vector<int> first_slot_begin_, first_slot_;
};

class RecordIndex {
public:
    // pids: the run's records, which must outlive this.  Indexes arr.
    RecordIndex(const PidIndex &pids, const augrec *arr, int n);

    void change(int i, const augrec &old, const augrec &now);

    enum Rank { kColonised = 0, kUncolonised = 1, kAdded = 2, kRanks = 3 };
    int nth(int rank, int k) const { return ranks_[rank].select(k); }

    // nth_source on arr, the indexed state; false while a colonised record
    // starts before its admission (it may be a source on a day it is not
    // on the ward).
    bool nth_source(const augrec *arr, int pid, int day, int s, int &position) const;

    // out_pop(arr, day) on the indexed state; false when admissions are
    // too far apart to be indexed.
    bool importations_before(int day, int &count) const;

    // nth_earlier_importation on arr, the indexed state: the g-th
    // importation in array order admitted before day, or -1.  Its tree is
    // built at the first question (the TD model never asks), between
    // stages; false while a stage is open and it is not built yet.
    bool nth_earlier_importation(const augrec *arr, int day, int g, int &position) const;

    // Importations of arr, the indexed state, other than the record at
    // `except`, whose group is `group` and admitted before day: a pass over
    // the group's records.
    int importations_in_group_before(const augrec *arr, int group, int day, int except) const;

    // Positions of the records whose group is `group`, in array order.
    void members_in_order(int group, std::vector<int> &out) const;

    // Positions of the records colonised from the record at `at`, directly
    // or down a chain of sources, in array order; `at` itself is left out.
    // A chain that loops ends where it would visit more records than there
    // are.
    void descendants(int at, std::vector<int> &out) const;

    // offspringlimit(arr, pid) on arr, the indexed state; false when pid
    // names no record.
    bool offspring_limit(const augrec *arr, int pid, int &limit) const;

    void open();
    void keep();
    void undo();

    // Flags and children in a form to compare with a fresh index.
    std::vector<int> fingerprint() const;

private:
    static bool flagged(int rank, const augrec &r);
    bool adm_indexed() const { return last_adm_ >= first_adm_; }
    static bool starts_early(const augrec &r);
    void build_presence(const augrec *arr);
    // The record at i leaves or joins the children of the patient `source`.
    void adopt(int i, int source, int delta);

    const PidIndex &pids_;
    int n_;
    RankTree ranks_[kRanks];
    std::vector<std::vector<int>> children_;  // by the position of the source's record
    // Records on the ward on each day from first_day_, in array order; and
    // the colonised records whose coltime is before their adm.
    int first_day_ = 0;
    std::vector<int> present_begin_, present_;
    int early_ = 0;
    int saved_early_ = 0;
    // Importations by admission day, from first_adm_.
    int first_adm_ = 0, last_adm_ = -1;
    RankTree imports_by_adm_;
    mutable KeyedRankTree earlier_;  // importations keyed by admission day
    mutable bool earlier_built_ = false;
    int saved_imports_ = 0;
    UndoLog<int> cells_;
    // The records of each group value (a list per value met, with its
    // value), and where each record sits in its list.
    GroupSlots member_slot_;
    std::vector<std::vector<int>> member_lists_;
    std::vector<int> list_group_;
    std::vector<int> member_place_;
    const std::vector<int> *members(int group) const;
    void join(int i, int group);
    void leave(int i, int group);
    struct Adoption {
        int i, source, delta;  // delta 2 / -2: record i joined / left group `source`
    };
    std::vector<Adoption> adoptions_;  // since open()
    bool open_ = false;
    int saved_totals_[kRanks] = {0, 0, 0};
};

}  // namespace velquor

#endif
