// Screening-result lookup and the counts of results on colonised days.
#include "host/host.h"
#include "velquor.h"
#include "ward/result_rows.h"

namespace {

using velquor::out_of_range;

// The result of pid's day in its row (nullptr: none), warning on a value out of range.
int read_row(const int *row, int pid, int day) {
    const int value = velquor::result_in_row(row, day, studyspan);
    if (out_of_range(value))
        host::diagnostic("WARNING: result(Pid=%d,day=%d)=%d\n", pid, day, value);
    return value;
}

int lookup(int pid, int day, const int *results) {
    return read_row(velquor::last_row_of(pid, results, num_patients, studyspan), pid, day);
}

// Days from coltime to dis inclusive whose result equals `wanted`: each
// pid's last row found once, then one pass over the colonised days, with
// lookup's values and warnings in its order.
int count_colonised_days(const augrec *arr, const int *results, int wanted) {
    const velquor::LastRows rows(results, num_patients, studyspan);
    int count = 0;
    for (int j = 0; j < num_patients; ++j) {
        const augrec &r = arr[j];
        if (r.coltime == 0) continue;
        const int *row = rows.of(r.pid);
        for (int d = r.coltime; d <= r.dis; ++d)
            if (read_row(row, r.pid, d) == wanted) ++count;
    }
    return count;
}

}  // namespace

extern "C" int result(int pid, int day, const int *results) {
    if (num_patients <= 0) return 0;
    return lookup(pid, day, results);
}

extern "C" int Num_TP(const augrec *arr, const int *results) {
    return count_colonised_days(arr, results, 1);
}

extern "C" int Num_FN(const augrec *arr, const int *results) {
    return count_colonised_days(arr, results, 0);
}
