#include "ward/results_index.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "ward/result_rows.h"

namespace velquor {

int first_positive_literal(const augrec &rec, const int *results) {
    return first_positive_day(rec, [&](int d) { return result(rec.pid, d, results); });
}

ResultsIndex::ResultsIndex(const int *results, const augrec *arr)
    : results_(results), n_(std::max(num_patients, 0)), span_(std::max(studyspan, 0)) {
    const std::size_t width = static_cast<std::size_t>(span_) + 1;
    auto row_at = [&](int row) {
        return row == kNoRow ? nullptr : results_ + static_cast<std::size_t>(row) * width;
    };
    auto value = [&](int row, int day) {  // what `result` reads, without printing
        return result_in_row(row_at(row), day, span_);
    };

    std::unordered_map<int, int> last_row;
    last_row.reserve(static_cast<std::size_t>(n_));
    for (int r = 0; r < n_; ++r) last_row[results_[static_cast<std::size_t>(r) * width]] = r;

    pid_.resize(static_cast<std::size_t>(n_));
    adm_.resize(static_cast<std::size_t>(n_));
    dis_.resize(static_cast<std::size_t>(n_));
    row_.resize(static_cast<std::size_t>(n_));
    first_positive_.resize(static_cast<std::size_t>(n_));
    first_positive_warns_.resize(static_cast<std::size_t>(n_));
    negative_begin_.assign(1, 0);
    warning_begin_.assign(1, 0);
    for (int i = 0; i < n_; ++i) {
        const augrec &rec = arr[i];
        const auto found = last_row.find(rec.pid);
        const int row = found == last_row.end() ? kNoRow : found->second;
        pid_[i] = rec.pid;
        adm_[i] = rec.adm;
        dis_[i] = rec.dis;
        row_[i] = row;

        if (row != kNoRow)
            for (int d = std::max(rec.adm, 1); d <= std::min(rec.dis, span_); ++d) {
                const int v = value(row, d);
                if (v == 0) negative_days_.push_back(d);
                if (out_of_range(v)) warning_days_.push_back(d);
            }
        negative_begin_.push_back(static_cast<int>(negative_days_.size()));
        warning_begin_.push_back(static_cast<int>(warning_days_.size()));

        // The literal search warns on a day it reads before the positive one.
        bool warns = false;
        const int first = first_positive_day(rec, [&](int d) {
            const int v = value(row, d);
            warns = warns || out_of_range(v);
            return v;
        });
        first_positive_[i] = first;
        first_positive_warns_[i] = warns;
    }
    negative_days_.shrink_to_fit();
}

bool ResultsIndex::describes(int pos, const augrec &rec) const {
    return pos >= 0 && pos < n_ && rec.pid == pid_[pos] && rec.adm == adm_[pos] &&
           rec.dis == dis_[pos];
}

int ResultsIndex::days_within(const std::vector<int> &days, const std::vector<int> &begin,
                              int pos, int first, int last) {
    const auto lo = days.begin() + begin[static_cast<std::size_t>(pos)];
    const auto hi = days.begin() + begin[static_cast<std::size_t>(pos) + 1];
    return static_cast<int>(std::upper_bound(lo, hi, last) - std::lower_bound(lo, hi, first));
}

bool ResultsIndex::add_record_fn(int i, const augrec &r, long long &fn) const {
    if (i < 0 || i >= n_ || r.pid != pid_[i]) return false;
    if (r.coltime == 0 || r.coltime > r.dis) return true;
    const int row = row_[i];
    if (row == kNoRow) {  // every day reads as a negative
        fn += static_cast<long long>(r.dis) - r.coltime + 1;
        return true;
    }
    if (r.coltime < 1) return false;     // day 0 reads the pid itself
    if (r.coltime > span_) return true;  // days past the row: no result
    const int last = std::min(r.dis, span_);
    // Only the days of the stay are indexed.
    if (r.coltime < adm_[static_cast<std::size_t>(i)] || r.dis > dis_[static_cast<std::size_t>(i)])
        return false;
    if (days_within(warning_days_, warning_begin_, i, r.coltime, last) > 0) return false;
    fn += days_within(negative_days_, negative_begin_, i, r.coltime, last);
    return true;
}

int ResultsIndex::num_fn(const augrec *arr) const {
    long long fn = 0;
    for (int i = 0; i < n_; ++i)
        if (!add_record_fn(i, arr[i], fn)) return Num_FN(arr, results_);
    return static_cast<int>(fn);
}

int ResultsIndex::first_positive(int pos, const augrec &rec) const {
    if (!describes(pos, rec) || first_positive_warns_[static_cast<std::size_t>(pos)])
        return first_positive_literal(rec, results_);
    return first_positive_[static_cast<std::size_t>(pos)];
}

}  // namespace velquor
