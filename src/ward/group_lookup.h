// The groups of two pids in one state array, found the way samegroup and the
// genetic likelihood both find them: the latest matching record seen before
// both groups are known.
#ifndef VELQUOR_WARD_GROUP_LOOKUP_H
#define VELQUOR_WARD_GROUP_LOOKUP_H

#include "velquor.h"

namespace velquor {

struct GroupPair {
    int first;
    int second;
};

inline GroupPair lookup_groups(const augrec *arr, int pid1, int pid2) {
    GroupPair g{0, 0};
    for (int j = 0; j < num_patients; ++j) {
        if (arr[j].pid == pid1) g.first = arr[j].group;
        if (arr[j].pid == pid2) g.second = arr[j].group;
        if (g.first != 0 && g.second != 0) break;
    }
    return g;
}

}  // namespace velquor

#endif
