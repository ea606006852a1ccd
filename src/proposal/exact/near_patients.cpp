#include "proposal/exact/near_patients.h"

#include <algorithm>
#include <cstddef>

namespace velquor {

NearPatients::NearPatients(const augrec *arr, int n, const PidIndex &pids, const int *distance,
                           const int *seq_pid, int n_sequences, int k) {
    const int S = n_sequences > 0 ? n_sequences : 0;
    const std::size_t N = static_cast<std::size_t>(n > 0 ? n : 0);
    std::vector<int> owner(static_cast<std::size_t>(S));
    for (int q = 0; q < S; ++q) owner[q] = pids.first_position(seq_pid[q]);
    // Each record's sequences.
    std::vector<int> &seq_begin = seq_begin_, &seqs = seqs_;
    seq_begin.assign(N + 1, 0);
    for (int q = 0; q < S; ++q)
        if (owner[q] >= 0) ++seq_begin[owner[q] + 1];
    for (std::size_t i = 0; i < N; ++i) seq_begin[i + 1] += seq_begin[i];
    seqs.resize(static_cast<std::size_t>(seq_begin[N]));
    std::vector<int> fill(seq_begin.begin(), seq_begin.end() - 1);
    for (int q = 0; q < S; ++q)
        if (owner[q] >= 0) seqs[fill[owner[q]]++] = q;

    sequenced_.assign(N, 0);
    begin_.assign(N + 1, 0);
    std::vector<int> best(N, 0), seen_for(N, -1), met;
    for (std::size_t a = 0; a < N; ++a) {
        begin_[a] = static_cast<int>(near_.size());
        if (seq_begin[a] == seq_begin[a + 1]) continue;
        sequenced_[a] = 1;
        met.clear();
        for (int t = seq_begin[a]; t < seq_begin[a + 1]; ++t) {
            const int qa = seqs[t];
            for (int qb = 0; qb < S; ++qb) {
                const int b = owner[qb];
                if (b < 0 || b == static_cast<int>(a)) continue;
                const int lo = std::min(qa, qb), hi = std::max(qa, qb);
                const int d = distance[static_cast<std::size_t>(hi) * S + lo];
                if (seen_for[b] != static_cast<int>(a)) {
                    seen_for[b] = static_cast<int>(a);
                    best[b] = d;
                    met.push_back(b);
                } else if (d < best[b]) {
                    best[b] = d;
                }
            }
        }
        const std::size_t keep = std::min(met.size(), static_cast<std::size_t>(k > 0 ? k : 0));
        auto nearer = [&](int x, int y) {
            return best[x] != best[y] ? best[x] < best[y] : arr[x].pid < arr[y].pid;
        };
        std::partial_sort(met.begin(), met.begin() + keep, met.end(), nearer);
        near_.insert(near_.end(), met.begin(), met.begin() + keep);
    }
    begin_[N] = static_cast<int>(near_.size());
}

}  // namespace velquor
