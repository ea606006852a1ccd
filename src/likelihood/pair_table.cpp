#include "likelihood/pair_table.h"

#include <cstddef>

#include "likelihood/likelihood_messages.h"
#include "likelihood/likelihood_terms.h"

namespace velquor {

namespace {

// Beyond this many pairs (8 bytes each) the literal scan is used instead.
constexpr long long kMaxPairs = 1LL << 26;

}  // namespace

PairTable::PairTable(const PidIndex &pids, const int *distance, const int *seq_pid,
                     int n_sequences)
    : n_(pids.size()), seq_pid_(seq_pid) {
    if (!pids.distinct()) return;
    const int S = n_sequences;

    // Sequences by the record of their patient, in increasing j.
    std::vector<int> owner(S > 0 ? static_cast<std::size_t>(S) : 0, -1);
    std::vector<int> count(static_cast<std::size_t>(n_) + 1, 0);
    long long total_pairs = 0;
    for (int j = 1; j < S; ++j) {
        owner[j] = pids.first_position(seq_pid[j]);
        if (owner[j] >= 0) {
            ++count[owner[j]];
            total_pairs += j;
        }
    }
    if (total_pairs > kMaxPairs) return;
    usable_ = true;
    seq_begin_.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (int i = 0; i < n_; ++i) seq_begin_[i + 1] = seq_begin_[i] + count[i];
    seqs_.resize(static_cast<std::size_t>(seq_begin_[n_]));
    std::vector<int> fill(seq_begin_.begin(), seq_begin_.end() - 1);
    for (int j = 1; j < S; ++j)
        if (owner[j] >= 0) seqs_[fill[owner[j]]++] = j;

    std::vector<int> partner(S > 0 ? static_cast<std::size_t>(S) : 0);
    for (int k = 0; k < S; ++k) partner[k] = pids.first_position(seq_pid[k]);

    pairs_.reserve(static_cast<std::size_t>(total_pairs));
    pair_begin_.assign(static_cast<std::size_t>(n_) + 1, 0);
    for (int i = 0; i < n_; ++i) {
        pair_begin_[i] = pairs_.size();
        for (int s = seq_begin_[i]; s < seq_begin_[i + 1]; ++s) {
            const int j = seqs_[s];
            const int *row = distance + static_cast<std::size_t>(j) * S;
            for (int k = 0; k < j; ++k) pairs_.push_back(Pair{row[k], partner[k]});
        }
    }
    pair_begin_[n_] = pairs_.size();
}

PairTotals PairTable::tally(const augrec *arr) const {
    PairTotals totals;
    for (int i = 0; i < n_; ++i) {
        const augrec &r = arr[i];
        if (r.coltime <= 0) continue;
        const int g1 = r.group;
        const Pair *pair = pairs_.data() + pair_begin_[i];
        for (int s = seq_begin_[i]; s < seq_begin_[i + 1]; ++s) {
            const int j = seqs_[s];
            for (int k = 0; k < j; ++k, ++pair) {
                const int g2 = pair->partner >= 0 ? arr[pair->partner].group : 0;
                if (pair->distance > kExtremeDistance) report_extreme_distance(j, k, r.pid);
                if (g1 == 0 || g2 == 0) report_group_not_found(r.pid, seq_pid_[k], g1, g2);
                const PairCategory c = g1 != g2              ? kOtherGroup
                                       : pair->partner == i ? kSamePatient
                                                            : kSameGroup;
                ++totals.pairs[c];
                totals.distance[c] += pair->distance;
            }
        }
    }
    return totals;
}

}  // namespace velquor
