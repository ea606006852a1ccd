#include "ward/descent_exact.h"

namespace velquor {

bool descends_from(const augrec *arr, int pid, int ancestor, const PidIndex &index) {
    int sought = pid;
    // Every generation visits a distinct record unless the chain loops.
    for (int generation = 0; generation < index.size(); ++generation) {
        const int pos = index.first_position(sought);
        if (pos < 0) return false;
        const augrec &r = arr[pos];
        if (r.source == ancestor) return true;
        if (r.source == r.pid || r.source == 0) return false;
        sought = r.source;
    }
    return false;
}

}  // namespace velquor
