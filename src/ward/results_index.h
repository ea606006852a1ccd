// Screening results indexed for the sampler's inner loop.  Pids, admission
// and discharge days are fixed for a run, so each record's result row, the
// negatives on every prefix of days, and the first positive day of its stay
// are worked out once.  Both queries give the value and the console lines of
// their literal counterparts; where a warning would be printed they run the
// literal code, which prints it.
#ifndef VELQUOR_WARD_RESULTS_INDEX_H
#define VELQUOR_WARD_RESULTS_INDEX_H

#include <vector>

#include "velquor.h"

namespace velquor {

// firstpos of a move: the first day from rec.adm to rec.dis whose result is
// positive, looked up day by day with `result`; rec.dis when there is none.
int first_positive_literal(const augrec &rec, const int *results);

class ResultsIndex {
public:
    // Indexes the num_patients records of arr against the results matrix of
    // the study context (num_patients rows of studyspan + 1 values).
    ResultsIndex(const int *results, const augrec *arr);

    // Num_FN(arr, results) in O(num_patients).
    int num_fn(const augrec *arr) const;

    // The negatives on the colonised days of rec, the record at pos, added
    // to fn; false when only the literal count can tell (a day that warns,
    // day 0, or a record that is not the one indexed there).
    bool add_record_fn(int pos, const augrec &rec, long long &fn) const;

    // first_positive_literal(rec, results) in O(1) for the record at pos.
    int first_positive(int pos, const augrec &rec) const;

private:
    static constexpr int kNoRow = -1;

    bool describes(int pos, const augrec &rec) const;
    // Days first..last (within 1..studyspan) of a row.
    int negatives(int row, int first, int last) const;
    bool any_out_of_range(int row, int first, int last) const;

    const int *results_;
    int n_ = 0;
    int span_ = 0;
    std::vector<int> pid_, adm_, dis_;
    std::vector<int> row_;  // last row carrying the record's pid, or kNoRow
    // Per row, studyspan + 1 prefix counts (days 1..d, d = 0..studyspan).
    std::vector<int> negative_prefix_;
    // Rows holding a value other than -1, 0, 1 get prefix counts of such
    // values at warning_offset_[row]; the others have -1 there.
    std::vector<int> warning_offset_;
    std::vector<int> warning_prefix_;
    std::vector<int> first_positive_;
    std::vector<char> first_positive_warns_;
};

}  // namespace velquor

#endif
