// Every question the proposals ask of a state array, through one object.
// The counts of the incremental evaluation answer for the array they follow
// (the current state between steps) and for the proposed array while it
// differs from that one at a single record; any other array, a question the
// counts cannot tell, or a run on the literal evaluation, is answered by the
// library's scans of the records, which consult nothing else.  Both give the
// same answers and console lines.
#ifndef VELQUOR_LIKELIHOOD_STATE_QUERIES_H
#define VELQUOR_LIKELIHOOD_STATE_QUERIES_H

#include <vector>

#include "velquor.h"

namespace velquor {

class IncrementalLikelihood;
class PidIndex;

class StateQueries {
public:
    // counts: the run's incremental evaluation, or nullptr; pids: the run's
    // records; results: the run's results; cur and prop: the current state
    // and the array proposals are written in.  All must outlive this.
    StateQueries(IncrementalLikelihood *counts, const PidIndex &pids, const int *results,
                 const augrec *cur, const augrec *prop);

    // col_pop, out_pop and offspringlimit.
    int col_pop(const augrec *arr, int day) const;
    int out_pop(const augrec *arr, int day) const;
    int offspring_limit(const augrec *arr, int pid) const;
    // col_pop and out_pop of the proposed array while it differs from the
    // current one at most at record i.
    int col_pop_changed(int i, int day) const;
    int out_pop_changed(int i, int day) const;

    // The rank searches of ward/rank_search.h over the first num_patients
    // records.
    int nth_colonised(const augrec *arr, int k) const;
    int nth_uncolonised(const augrec *arr, int k) const;
    int nth_added(const augrec *arr, int k) const;
    int nth_source(const augrec *arr, int pid, int day, int s) const;
    int nth_earlier_importation(const augrec *arr, int day, int g) const;

    // Importations of arr other than arr[except] whose group is `group`,
    // admitted before day.
    int importations_in_group_before(const augrec *arr, int group, int day, int except) const;

    // tot_groups.
    int tot_groups(const augrec *arr) const;
    // tot_groups of the proposed array while it differs from the current
    // one at most at record i.
    int tot_groups_changed(int i) const;
    // Whether an importation of arr other than arr[h] has group `group`.
    bool others_carry(const augrec *arr, int h, int group) const;

    int directdescendant(const augrec *arr, int pid, int ancestor) const;
    // The same question without directdescendant's visit budget or messages.
    bool descends_from(const augrec *arr, int pid, int ancestor) const;
    // First day of the stay of arr[pos] with a positive result; dis if none.
    int first_positive(const augrec *arr, int pos) const;

    // The records of arr in `group`, in array order, when the counts follow
    // arr; nullptr otherwise (the caller then scans the records).
    const std::vector<int> *members_in_order(const augrec *arr, int group) const;
    // The records colonised from arr[pos], directly or down a chain of
    // sources, in array order, when the counts follow arr; nullptr otherwise.
    const std::vector<int> *descendants(const augrec *arr, int pos) const;

    // The run's index of records by pid.
    const PidIndex &pids() const { return pids_; }

private:
    // The counts when they follow arr.
    IncrementalLikelihood *following(const augrec *arr) const;
    // The counts when they follow the current state and prop is proposed.
    IncrementalLikelihood *before_proposal() const;

    IncrementalLikelihood *counts_;
    const PidIndex &pids_;
    const int *results_;
    const augrec *cur_, *prop_;
};

}  // namespace velquor

#endif
