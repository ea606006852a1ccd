/*
 * Gathers the entry's vectors into one Study: patient records are built first, then counted, and
 * the counts give allneg.
 */
#include "sampler/read_study.h"

namespace velquor {

Study read_study(const EntryArgs &a) {
    Study s;
    const int n = *a.num_patients;
    s.num_patients = n;
    s.studyspan = *a.studyspan;
    s.num_sequences = *a.num_sequences;
    s.genmodel = *a.genmodel;
    s.results = a.results;
    s.seq_pid = a.seq_pid;
    s.distance = a.distance;
    // A patient is an importation when it is its own source.
    s.start.resize(n);
    for (int i = 0; i < n; ++i)
        s.start[i] = augrec{a.adm[i],     a.dis[i],     a.source[i], a.group[i],
                            a.source[i] == a.pid[i] ? 1 : 0, a.coltime[i], a.pid[i], 0};
    s.start_counts = count_records(s.start.data(), n);
    // Patients neither acquired nor imported: of 100 with 12 acquisitions and 8 importations, 80
    // remain.
    s.allneg = n - s.start_counts.n_acq - s.start_counts.n_imports;
    return s;
}

}  // namespace velquor
