#include "proposal/common/candidate_search.h"

namespace velquor {

int nth_source(const augrec *arr, int n, int pid, int day, int s) {
    int count = 0;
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
