// Screening results indexed for the sampler's inner loop.  Pids, admission
// and discharge days are fixed for a run, so each record's result row, the
// days of its stay with a negative (or a warning) result, and the first
// positive day of its stay are worked out once: memory in the number of
// results within stays, not patients x days.  Both queries give the value and the console lines of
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

    // Num_FN(arr, results) in O(num_patients log stay).
    int num_fn(const augrec *arr) const;

    // The negatives on the colonised days of rec, the record at pos, added
    // to fn; false when only the literal count can tell (a day that warns,
    // day 0, days outside the stay indexed there, or a record that is not the
    // one indexed there).
    bool add_record_fn(int pos, const augrec &rec, long long &fn) const;
    // add_record_fn gives a and b the same answer: the fields it reads are
    // equal (a new label changes none of them).
    static bool same_fn(const augrec &a, const augrec &b) {
        return a.coltime == b.coltime && a.pid == b.pid && a.dis == b.dis;
    }

    // first_positive_literal(rec, results) in O(1) for the record at pos.
    int first_positive(int pos, const augrec &rec) const;

private:
    static constexpr int kNoRow = -1;

    bool describes(int pos, const augrec &rec) const;
    // Days first..last of the stay of the record at pos in `days` (the
    // record's slice from begin).
    static int days_within(const std::vector<int> &days, const std::vector<int> &begin, int pos,
                           int first, int last);

    const int *results_;
    int n_ = 0;
    int span_ = 0;
    std::vector<int> pid_, adm_, dis_;
    std::vector<int> row_;  // last row carrying the record's pid, or kNoRow
    // Per record, the days of its stay (within 1..studyspan) whose result
    // is negative, and those with a value other than -1, 0, 1, in order:
    // record i's from begin[i] to begin[i + 1].
    std::vector<int> negative_begin_, negative_days_;
    std::vector<int> warning_begin_, warning_days_;
    std::vector<int> first_positive_;
    std::vector<char> first_positive_warns_;
};

}  // namespace velquor

#endif
