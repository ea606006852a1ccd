/*
 * Turns a rank into an array position. An index answers for sources when state_queries_for finds
 * one that can; otherwise a counting scan does.
 */
#include "proposal/common/candidate_search.h"

#include "ward/state_queries.h"

namespace velquor {

int nth_source(const augrec *arr, int n, int pid, int day, int s) {
    int at = -1;
    if (const StateQueries *q = state_queries_for(arr))
        if (q->nth_source(n, pid, day, s, at)) return at;
    int count = 0;
    // With matches at 2, 5 and 9, s = 2 returns 5.
    for (int j = 0; j < n; ++j)
        if (can_be_source(arr[j], pid, day) && ++count == s) return j;
    return -1;
}

int nth_earlier_importation(const augrec *arr, int n, int day, int g) {
    int count = 0;
    for (int j = 0; j < n; ++j)
        if (imported_before(arr[j], day) && ++count == g) return j;
    return -1;
}

}  // namespace velquor
