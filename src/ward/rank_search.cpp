#include "ward/rank_search.h"

namespace velquor {

namespace {

template <class Flag>
int nth_flagged(const augrec *arr, int n, int k, Flag flagged) {
    int count = 0;
    for (int j = 0; j < n; ++j)
        if (flagged(arr[j]) && ++count == k) return j;
    return -1;
}

}  // namespace

int nth_colonised(const augrec *arr, int n, int k) {
    return nth_flagged(arr, n, k, [](const augrec &r) { return r.coltime > 0; });
}

int nth_uncolonised(const augrec *arr, int n, int k) {
    return nth_flagged(arr, n, k, [](const augrec &r) { return r.coltime == 0; });
}

int nth_added(const augrec *arr, int n, int k) {
    return nth_flagged(arr, n, k, [](const augrec &r) { return r.added == 1; });
}

int nth_source(const augrec *arr, int n, int pid, int day, int s) {
    return nth_flagged(arr, n, s, [&](const augrec &r) { return can_be_source(r, pid, day); });
}

int nth_earlier_importation(const augrec *arr, int n, int day, int g) {
    return nth_flagged(arr, n, g, [&](const augrec &r) { return imported_before(r, day); });
}

}  // namespace velquor
