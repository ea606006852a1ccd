// The study a run works on, read once from the caller's vectors
// (sampler/read_study.h): its sizes, screening results and sequences, and
// the starting network as records.  The run carries this object; the
// exported study context (the globals of velquor.h) is published from it at
// set-up.
#ifndef VELQUOR_STATE_STUDY_H
#define VELQUOR_STATE_STUDY_H

#include <vector>

#include "velquor.h"

namespace velquor {

// The counters a proposal hands back and the current state keeps.
struct Counters {
    int n_imports;
    int n_acq;
    int n_groups;
    int n_added;
};

// Importations, acquisitions, group founders (group = own pid) and added
// colonisations among n records.
Counters count_records(const augrec *arr, int n);

struct Study {
    int num_patients = 0;
    int studyspan = 0;
    int num_sequences = 0;
    int genmodel = 0;
    const int *results = nullptr;  // caller-owned, num_patients rows of studyspan + 1
    const int *seq_pid = nullptr;  // caller-owned
    const int *distance = nullptr; // caller-owned; the run works on a copy
    std::vector<augrec> start;     // the starting network
    Counters start_counts{0, 0, 0, 0};
    int allneg = 0;                // patients not colonised at the start
};

// Writes the exported study context, all but TP.
void publish(const Study &study);

}  // namespace velquor

#endif
