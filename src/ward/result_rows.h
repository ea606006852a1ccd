// How a screening result is read: the row of a pid, the value of a day in
// it, and the first positive day of a stay.  The literal lookup `result`,
// the results index and the valid-start check all read through these, so
// that they agree on every row, day and value.
#ifndef VELQUOR_WARD_RESULT_ROWS_H
#define VELQUOR_WARD_RESULT_ROWS_H

#include <cstddef>
#include <unordered_map>

#include "velquor.h"

namespace velquor {

// The value of a day outside a row (which would read past it): no result.
constexpr int kNoResult = -1;

// A value other than positive (1), negative (0) or no result (-1).
inline bool out_of_range(int value) { return value < -1 || value > 1; }

// The last of the n rows (span + 1 values each, the pid first) that carries
// pid, or nullptr.  Every row is visited, so the last one wins.
inline const int *last_row_of(int pid, const int *results, int n, int span) {
    const std::size_t width = static_cast<std::size_t>(span) + 1;
    const int *found = nullptr;
    for (int r = 0; r < n; ++r) {
        const int *row = results + static_cast<std::size_t>(r) * width;
        if (row[0] == pid) found = row;
    }
    return found;
}

// last_row_of for every pid, the rows read once.
class LastRows {
public:
    LastRows(const int *results, int n, int span) {
        const std::size_t width = static_cast<std::size_t>(span) + 1;
        rows_.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
        for (int r = 0; r < n; ++r) {
            const int *row = results + static_cast<std::size_t>(r) * width;
            rows_[row[0]] = row;
        }
    }
    const int *of(int pid) const {
        const auto found = rows_.find(pid);
        return found == rows_.end() ? nullptr : found->second;
    }

private:
    std::unordered_map<int, const int *> rows_;
};

// The result of `day` in a row: 0 when there is no row, kNoResult for a day
// outside 0..span.
inline int result_in_row(const int *row, int day, int span) {
    if (!row) return 0;
    if (day < 0 || day > span) return kNoResult;
    return row[day];
}

// The first day from rec.adm to rec.dis whose result, as `read(day)` gives
// it, is positive; rec.dis when there is none.
template <class Read>
int first_positive_day(const augrec &rec, Read read) {
    for (int d = rec.adm; d <= rec.dis; ++d)
        if (read(d) == 1) return d;
    return rec.dis;
}

}  // namespace velquor

#endif
