#include "likelihood/state_queries.h"

#include "likelihood/incremental_likelihood.h"
#include "ward/census_rules.h"
#include "ward/descent_exact.h"
#include "ward/descent_indexed.h"
#include "ward/rank_search.h"
#include "ward/results_index.h"

namespace velquor {

StateQueries::StateQueries(IncrementalLikelihood *counts, const PidIndex &pids,
                           const int *results, const augrec *cur, const augrec *prop)
    : counts_(counts), pids_(pids), results_(results), cur_(cur), prop_(prop) {}

IncrementalLikelihood *StateQueries::following(const augrec *arr) const {
    return counts_ && counts_->follows(arr) ? counts_ : nullptr;
}

IncrementalLikelihood *StateQueries::before_proposal() const {
    return counts_ && counts_->follows(cur_) && cur_ != prop_ ? counts_ : nullptr;
}

int StateQueries::col_pop(const augrec *arr, int day) const {
    int count = 0;
    if (const IncrementalLikelihood *c = following(arr))
        if (c->col_pop(day, count)) return count;
    return ::col_pop(arr, day);
}

int StateQueries::out_pop(const augrec *arr, int day) const {
    int count = 0;
    if (const IncrementalLikelihood *c = following(arr))
        if (c->out_pop(day, count)) return count;
    return ::out_pop(arr, day);
}

int StateQueries::offspring_limit(const augrec *arr, int pid) const {
    int limit = 0;
    if (const IncrementalLikelihood *c = following(arr))
        if (c->offspring_limit(pid, limit)) return limit;
    return offspringlimit(arr, pid);
}

int StateQueries::col_pop_changed(int i, int day) const {
    int count = 0;
    if (const IncrementalLikelihood *c = before_proposal())
        if (c->col_pop(day, count))
            return count + in_colonised_population(prop_[i], day) -
                   in_colonised_population(cur_[i], day);
    return ::col_pop(prop_, day);
}

int StateQueries::out_pop_changed(int i, int day) const {
    int count = 0;
    if (const IncrementalLikelihood *c = before_proposal())
        if (c->out_pop(day, count))
            return count + imported_before(prop_[i], day) - imported_before(cur_[i], day);
    return ::out_pop(prop_, day);
}

namespace {

template <class Scan>
int ranked(const IncrementalLikelihood *c, int rank, int k, Scan scan) {
    int at = -1;
    if (c && c->nth(rank, num_patients, k, at)) return at;
    return scan();
}

}  // namespace

int StateQueries::nth_colonised(const augrec *arr, int k) const {
    return ranked(following(arr), RecordIndex::kColonised, k,
                  [&] { return velquor::nth_colonised(arr, num_patients, k); });
}

int StateQueries::nth_uncolonised(const augrec *arr, int k) const {
    return ranked(following(arr), RecordIndex::kUncolonised, k,
                  [&] { return velquor::nth_uncolonised(arr, num_patients, k); });
}

int StateQueries::nth_added(const augrec *arr, int k) const {
    return ranked(following(arr), RecordIndex::kAdded, k,
                  [&] { return velquor::nth_added(arr, num_patients, k); });
}

int StateQueries::nth_source(const augrec *arr, int pid, int day, int s) const {
    int at = -1;
    if (const IncrementalLikelihood *c = following(arr))
        if (c->nth_source(num_patients, pid, day, s, at)) return at;
    return velquor::nth_source(arr, num_patients, pid, day, s);
}

int StateQueries::nth_earlier_importation(const augrec *arr, int day, int g) const {
    int at = -1;
    if (const IncrementalLikelihood *c = following(arr))
        if (c->nth_earlier_importation(num_patients, day, g, at)) return at;
    return velquor::nth_earlier_importation(arr, num_patients, day, g);
}

int StateQueries::importations_in_group_before(const augrec *arr, int group, int day,
                                               int except) const {
    if (const IncrementalLikelihood *c = following(arr))
        return c->importations_in_group_before(group, day, except);
    int count = 0;
    for (int j = 0; j < num_patients; ++j)
        if (j != except && imported_before(arr[j], day) && arr[j].group == group) ++count;
    return count;
}

int StateQueries::tot_groups(const augrec *arr) const {
    if (const IncrementalLikelihood *c = following(arr)) return c->groups();
    return ::tot_groups(arr);
}

int StateQueries::tot_groups_changed(int i) const {
    if (IncrementalLikelihood *c = before_proposal()) return c->groups_with_change(i);
    return ::tot_groups(prop_);
}

bool StateQueries::others_carry(const augrec *arr, int h, int group) const {
    if (const IncrementalLikelihood *c = following(arr))
        return c->importations_carrying(group) -
                   (arr[h].imported == 1 && arr[h].group == group) > 0;
    for (int j = 0; j < num_patients; ++j)
        if (j != h && arr[j].imported == 1 && arr[j].group == group) return true;
    return false;
}

int StateQueries::directdescendant(const augrec *arr, int pid, int ancestor) const {
    return counts_ ? directdescendant_indexed(arr, pid, ancestor, pids_)
                   : ::directdescendant(arr, pid, ancestor);
}

bool StateQueries::descends_from(const augrec *arr, int pid, int ancestor) const {
    return velquor::descends_from(arr, pid, ancestor, pids_);
}

int StateQueries::first_positive(const augrec *arr, int pos) const {
    return counts_ ? counts_->results_index().first_positive(pos, arr[pos])
                   : first_positive_literal(arr[pos], results_);
}

const std::vector<int> *StateQueries::members_in_order(const augrec *arr, int group) const {
    IncrementalLikelihood *c = following(arr);
    return c ? &c->members_in_order(group) : nullptr;
}

const std::vector<int> *StateQueries::descendants(const augrec *arr, int pos) const {
    IncrementalLikelihood *c = following(arr);
    return c ? &c->descendants(pos) : nullptr;
}

}  // namespace velquor
