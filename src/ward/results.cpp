// Screening-result lookup and the counts of results on colonised days.
#include "host/host.h"
#include "velquor.h"

namespace {

// A day outside the row would read past it; such a day has no result.
constexpr int kNoResult = -1;

bool out_of_range(int value) { return value < -1 || value > 1; }

// Every row is visited, so the last row carrying the pid wins.
int lookup(int pid, int day, const int *results) {
    const long row_len = static_cast<long>(studyspan) + 1;
    const bool day_in_row = day >= 0 && day <= studyspan;
    int value = 0;
    for (int r = 0; r < num_patients; ++r) {
        const int *row = results + r * row_len;
        if (row[0] == pid) value = day_in_row ? row[day] : kNoResult;
    }
    if (out_of_range(value))
        host::rprintf("WARNING: result(Pid=%d,day=%d)=%d\n", pid, day, value);
    return value;
}

// Days from coltime to dis inclusive whose result equals `wanted`.
int count_colonised_days(const augrec *arr, const int *results, int wanted) {
    int count = 0;
    for (int j = 0; j < num_patients; ++j) {
        const augrec &r = arr[j];
        if (r.coltime == 0) continue;
        for (int d = r.coltime; d <= r.dis; ++d)
            if (lookup(r.pid, d, results) == wanted) ++count;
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
