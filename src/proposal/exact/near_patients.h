// Each sequenced patient's nearest other sequenced patients by genetic
// distance: where the exact kernel's group moves under IS look for the
// groups an importation may carry, so that a move weighs a handful of
// groups instead of every group on the ward.
#ifndef VELQUOR_PROPOSAL_EXACT_NEAR_PATIENTS_H
#define VELQUOR_PROPOSAL_EXACT_NEAR_PATIENTS_H

#include <vector>

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

// Patients per list.  On simulated wards of 200 patients two chains agree,
// and intervals cover, as often with 4, 8 or 16 as with every group a
// candidate; 16 costs a step about 15% more than 8, 4 saves under 7%.  8
// keeps more rivals where strains are less distinct.
constexpr int kNearPatients = 8;

class NearPatients {
public:
    // arr: the run's records (pids and admissions never change), pids their
    // index; distance: the n_sequences x n_sequences matrix, read below its
    // diagonal as the genetic term reads it; seq_pid: each sequence's
    // patient.  A patient's distance to another is the least over their
    // sequences; ties go to the smaller pid.  O(n_sequences^2), once per run.
    NearPatients(const augrec *arr, int n, const PidIndex &pids, const int *distance,
                 const int *seq_pid, int n_sequences, int k);

    // Positions of the records nearest the record at `pos`, nearest first;
    // empty for a patient without sequences.
    const int *begin(int pos) const { return near_.data() + begin_[pos]; }
    const int *end(int pos) const { return near_.data() + begin_[pos + 1]; }
    bool sequenced(int pos) const { return sequenced_[pos] != 0; }
    // The sequences of the record at `pos`, in increasing order.
    const int *sequences_begin(int pos) const { return seqs_.data() + seq_begin_[pos]; }
    const int *sequences_end(int pos) const { return seqs_.data() + seq_begin_[pos + 1]; }

private:
    std::vector<int> seq_begin_, seqs_;
    std::vector<int> begin_, near_;
    std::vector<char> sequenced_;
};

}  // namespace velquor

#endif
