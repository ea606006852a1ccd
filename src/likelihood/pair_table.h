// The sequence pairs the genetic likelihood scores, laid out once per run in
// the order the literal scan visits them: by record, then later sequence j,
// then earlier sequence k.  Built only when the records carry distinct pids;
// a patient's group is then simply the group of its record.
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

class PairTable {
public:
    // pids: the run's records.  Unusable when pids repeat or the table would
    // not fit in memory.
    PairTable(const PidIndex &pids, const int *distance, const int *seq_pid,
              int n_sequences);

    bool usable() const { return usable_; }

    // The scored pairs of arr (whose pids are those the table was built
    // from) by category, printing each pair's messages in the literal order.
    PairTotals tally(const augrec *arr) const;

private:
    struct Pair {
        int distance;
        int partner;  // position of the record of the earlier sequence's patient, or -1
    };

    bool usable_ = false;
    int n_ = 0;
    const int *seq_pid_ = nullptr;
    std::vector<int> seq_begin_;  // per record: its later sequences j in seqs_
    std::vector<int> seqs_;
    std::vector<std::size_t> pair_begin_;  // per record: its pairs in pairs_
    std::vector<Pair> pairs_;
};

}  // namespace velquor

#endif
