// The sequence-pair counts of the genetic term, kept for one state: how
// many scored pairs there are and their distance sum, in all, within one
// group and within one patient.  A record that changes group or colonised
// status updates them in O(its sequences x the sequences of its old and
// new groups); nothing else touches a pair.  Needs the distinct pids of a
// usable PairTable.
#ifndef VELQUOR_LIKELIHOOD_PAIR_AGGREGATES_H
#define VELQUOR_LIKELIHOOD_PAIR_AGGREGATES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "likelihood/pair_table.h"
#include "likelihood/group_slots.h"
#include "likelihood/undo_log.h"
#include "velquor.h"

namespace velquor {

class PairAggregates {
public:
    // table: built on the run's records (usable), pids: their index;
    // distance: the run's matrix of n_sequences rows.  Counts arr.
    PairAggregates(const PairTable &table, const PidIndex &pids, const int *distance,
                   const int *seq_pid, int n_sequences, const augrec *arr, int n);

    // The record at position i goes from old to now.
    void change(int i, const augrec &old, const augrec &now);

    // When the group `from` has exactly `sequences` sequences and the group
    // `to` has none, gives every sequence of `from` the group `to` (which
    // changes no pair) and returns true.  The caller then changes the
    // records concerned from their renamed selves.
    bool rename_group(int from, int to, int sequences);
    // Number of sequences of the record at position i.
    int sequences_of(int i) const { return seq_begin_[i + 1] - seq_begin_[i]; }

    PairTotals totals() const;

    // Prints the messages the literal pair visit prints on arr (the counted
    // state), in its order.
    void print_messages(const augrec *arr) const;

    void open();
    void keep();
    void undo();

    struct Scalars {
        long long all_pairs = 0, all_distance = 0, group_pairs = 0, group_distance = 0,
                  patient_pairs = 0, patient_distance = 0;
        // Colonised records with a row that reports a distance, colonised
        // records without a group that have a later sequence, and sequences
        // whose patient has no group.
        int extreme_rows = 0, groupless_records = 0, groupless_sequences = 0;
    };
    struct Counts {
        Scalars scalars;
        std::vector<int> seq_group, seq_colonised;
        bool operator==(const Counts &o) const;
    };
    Counts counts() const { return Counts{c_, seq_group_, seq_colonised_}; }

private:
    struct Totals {
        long long pairs = 0, distance = 0;
    };
    // The same-group pairs that involve the record at i, as r.
    Totals involving(int i, const augrec &r) const;
    void count_record(int i, const augrec &r, int delta);
    void mark_sequences(int i, const augrec &r);
    // Moves sequence s from the members of group `from` to those of `to`.
    void move(int s, int from, int to);
    const std::vector<int> *members(int group) const;
    bool may_print() const {
        return c_.extreme_rows > 0 || c_.groupless_records > 0 || c_.groupless_sequences > 0;
    }

    const PairTable &table_;
    const int *seq_pid_;
    int n_seq_ = 0;
    // d(j, k) of the pair, at [at_[j]][at_[k]] and [at_[k]][at_[j]] of one
    // of the two (narrow_ when every distance fits it).
    std::vector<std::int16_t> narrow_;
    std::vector<int> wide_, at_;
    int distance_of(int j, int k) const {
        const std::size_t cell = static_cast<std::size_t>(at_[static_cast<std::size_t>(j)]) *
                                     static_cast<std::size_t>(n_seq_) +
                                 static_cast<std::size_t>(at_[static_cast<std::size_t>(k)]);
        return wide_.empty() ? narrow_[cell] : wide_[cell];
    }
    template <class D>
    Totals involving_in(const D *matrix, int i, const augrec &r) const;
    std::vector<int> seq_begin_, seqs_;  // every sequence of each record
    std::vector<char> extreme_row_;      // row j holds a distance that is reported
    // Per record: its share of the pairs whatever the groups, and whether
    // a message can come from its rows.
    std::vector<Totals> all_, patient_;
    std::vector<char> has_later_, has_extreme_;

    Scalars c_, saved_;
    // Per sequence: the group of its patient's record (0 when none) and
    // whether that record is colonised.
    std::vector<int> seq_group_, seq_colonised_;
    // The sequences of each group value, in order.
    GroupSlots slot_of_;
    std::vector<std::vector<int>> members_;
    UndoLog<int> cells_;
    struct Move {
        int s, from, to;  // s < 0: a renamed group
    };
    std::vector<Move> moves_;  // since open()
    bool open_ = false;
};

}  // namespace velquor

#endif
