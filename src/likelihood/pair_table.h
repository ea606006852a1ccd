// The sequence pairs the genetic likelihood scores, grouped once per run by
// the record of the later sequence's patient.  Each evaluation then reads
// the group of every sequence's patient once and counts, row by row of the
// distance matrix, the pairs whose earlier member shares the group: the
// pairs within one patient and the distance sums of whole rows are fixed.
// Built only when the records carry distinct pids; a patient's group is then
// simply the group of its record.
#ifndef VELQUOR_LIKELIHOOD_PAIR_TABLE_H
#define VELQUOR_LIKELIHOOD_PAIR_TABLE_H

#include <cstddef>
#include <vector>

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

enum PairCategory { kSamePatient = 0, kSameGroup = 1, kOtherGroup = 2, kPairCategories = 3 };

// Number of scored pairs and sum of their distances, per category.
struct PairTotals {
    long long pairs[kPairCategories] = {0, 0, 0};
    long long distance[kPairCategories] = {0, 0, 0};
};

// The categories from the nested totals: all scored pairs, those within one
// group, those within one patient.
inline PairTotals nested_totals(long long all_pairs, long long all_distance,
                                long long group_pairs, long long group_distance,
                                long long patient_pairs, long long patient_distance) {
    PairTotals t;
    t.pairs[kSamePatient] = patient_pairs;
    t.distance[kSamePatient] = patient_distance;
    t.pairs[kSameGroup] = group_pairs - patient_pairs;
    t.distance[kSameGroup] = group_distance - patient_distance;
    t.pairs[kOtherGroup] = all_pairs - group_pairs;
    t.distance[kOtherGroup] = all_distance - group_distance;
    return t;
}

class PairTable {
public:
    // pids: the run's records; distance: the run's matrix, which must
    // outlive the table.
    PairTable(const PidIndex &pids, const int *distance, const int *seq_pid, int n_sequences);

    bool usable() const { return usable_; }

    // The scored pairs of arr (whose pids are those the table was built
    // from) by category, printing each pair's messages in the literal order.
    PairTotals tally(const augrec *arr);

    struct RowTotals {
        long long pairs = 0, distance = 0;
    };
    // Position of the record of sequence k's patient, or -1.
    int owner(int k) const { return owner_[static_cast<std::size_t>(k)]; }
    // The later sequences (j >= 1) of the record at position i, increasing.
    const int *later_begin(int i) const { return seqs_.data() + seq_begin_[static_cast<std::size_t>(i)]; }
    const int *later_end(int i) const { return seqs_.data() + seq_begin_[static_cast<std::size_t>(i) + 1]; }
    // Distance sum of row j, and its pairs within one patient.
    long long row_distance(int j) const { return row_distance_[static_cast<std::size_t>(j)]; }
    const RowTotals &row_same_patient(int j) const { return row_same_patient_[static_cast<std::size_t>(j)]; }

private:
    void tally_row_with_messages(const augrec &rec, int i, int j, RowTotals &group,
                                 RowTotals &patient) const;

    bool usable_ = false;
    int n_ = 0;
    int n_seq_ = 0;
    const int *distance_ = nullptr;
    const int *seq_pid_ = nullptr;
    std::vector<int> owner_;      // per sequence: position of its patient's record, or -1
    std::vector<int> seq_begin_;  // per record: its later sequences j in seqs_
    std::vector<int> seqs_;
    // Per row j: every distance in 0..kExtremeDistance (no message, no
    // overflow in 32-bit sums), the row's distance sum, and the pairs
    // with an earlier sequence of the same patient.
    std::vector<char> plain_row_;
    std::vector<long long> row_distance_;
    std::vector<RowTotals> row_same_patient_;
    // Per evaluation: the group of each sequence's patient, and how many of
    // the first k sequences have none.
    std::vector<int> seq_group_;
    std::vector<int> groupless_before_;
};

}  // namespace velquor

#endif
