/*
 * Tallies a network's records into counters and copies a study's sizes into the exported globals.
 */
#include "state/study.h"

namespace velquor {

Counters count_records(const augrec *arr, int n) {
    Counters c{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const augrec &r = arr[i];
        // An imported record is not counted as an acquisition too, whatever its coltime.
        if (r.imported == 1)
            ++c.n_imports;
        else if (r.coltime > 0)
            ++c.n_acq;
        if (r.group == r.pid) ++c.n_groups;
        if (r.added == 1) ++c.n_added;
    }
    return c;
}

void publish(const Study &s) {
    num_patients = s.num_patients;
    studyspan = s.studyspan;
    num_sequences = s.num_sequences;
    allneg = s.allneg;
}

}  // namespace velquor
