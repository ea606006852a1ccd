#include "likelihood/pair_table.h"

#include <cstddef>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"

namespace velquor {

PairTable::PairTable(const PidIndex &pids, const int *distance, const int *seq_pid,
                     int n_sequences)
    : n_(pids.size()),
      n_seq_(n_sequences > 0 ? n_sequences : 0),
      distance_(distance),
      seq_pid_(seq_pid) {
    if (!pids.distinct()) return;
    usable_ = true;
    const int S = n_seq_;
    const std::size_t s = static_cast<std::size_t>(S);

    owner_.resize(s);
    for (int k = 0; k < S; ++k) owner_[k] = pids.first_position(seq_pid[k]);

    // Later sequences (j >= 1) by the record of their patient, in increasing j.
    std::vector<int> count(static_cast<std::size_t>(n_) + 1, 0);
    for (int j = 1; j < S; ++j)
        if (owner_[j] >= 0) ++count[owner_[j]];
    seq_begin_.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (int i = 0; i < n_; ++i) seq_begin_[i + 1] = seq_begin_[i] + count[i];
    seqs_.resize(static_cast<std::size_t>(seq_begin_[n_]));
    std::vector<int> fill(seq_begin_.begin(), seq_begin_.end() - 1);
    for (int j = 1; j < S; ++j)
        if (owner_[j] >= 0) seqs_[fill[owner_[j]]++] = j;

    plain_row_.assign(s, 1);
    row_distance_.assign(s, 0);
    row_same_patient_.assign(s, RowTotals{});
    for (int j = 1; j < S; ++j) {
        const int *row = distance + static_cast<std::size_t>(j) * s;
        for (int k = 0; k < j; ++k) {
            const int d = row[k];
            if (d < 0 || d > kExtremeDistance) plain_row_[j] = 0;
            row_distance_[j] += d;
            if (owner_[k] == owner_[j]) {
                ++row_same_patient_[j].pairs;
                row_same_patient_[j].distance += d;
            }
        }
    }
    seq_group_.assign(s, 0);
    groupless_before_.assign(s + 1, 0);
}

PairTotals PairTable::tally(const augrec *arr) {
    for (int k = 0; k < n_seq_; ++k) {
        seq_group_[k] = owner_[k] >= 0 ? arr[owner_[k]].group : 0;
        groupless_before_[k + 1] = groupless_before_[k] + (seq_group_[k] == 0);
    }

    // All pairs, pairs within one group, pairs within one patient: nested
    // sets (a patient's sequences share its record's group).
    RowTotals all, group, patient;
    const int *groups = seq_group_.data();
    for (int i = 0; i < n_; ++i) {
        const augrec &r = arr[i];
        if (r.coltime <= 0) continue;
        const int g1 = r.group;
        for (int s = seq_begin_[i]; s < seq_begin_[i + 1]; ++s) {
            const int j = seqs_[s];
            all.pairs += j;
            all.distance += row_distance_[j];
            if (!plain_row_[j] || g1 == 0 || groupless_before_[j] != 0) {
                tally_row_with_messages(r, i, j, group, patient);
                continue;
            }
            const int *row = distance_ + static_cast<std::size_t>(j) * n_seq_;
            int same = 0, same_distance = 0;
            for (int k = 0; k < j; ++k) {
                const int match = groups[k] == g1;
                same += match;
                same_distance += match * row[k];
            }
            group.pairs += same;
            group.distance += same_distance;
            patient.pairs += row_same_patient_[j].pairs;
            patient.distance += row_same_patient_[j].distance;
        }
    }

    return nested_totals(all.pairs, all.distance, group.pairs, group.distance, patient.pairs,
                         patient.distance);
}

// Pair by pair, in the literal order, for a row that prints something.
void PairTable::tally_row_with_messages(const augrec &rec, int i, int j, RowTotals &group,
                                        RowTotals &patient) const {
    const int *row = distance_ + static_cast<std::size_t>(j) * n_seq_;
    const int g1 = rec.group;
    for (int k = 0; k < j; ++k) {
        const int d = row[k];
        const int g2 = seq_group_[k];
        if (d > kExtremeDistance) report_extreme_distance(j, k, rec.pid);
        if (g1 == 0 || g2 == 0) report_group_not_found(rec.pid, seq_pid_[k], g1, g2);
        if (g1 != g2) continue;
        ++group.pairs;
        group.distance += d;
        if (owner_[k] == i) {
            ++patient.pairs;
            patient.distance += d;
        }
    }
}

}  // namespace velquor
