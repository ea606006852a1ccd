// What the exact kernel's Gibbs-like moves under IS share: the groups an
// importation may carry, and the target of each candidate state, each
// staged, evaluated and rejected in turn.
#ifndef VELQUOR_PROPOSAL_EXACT_GROUP_CANDIDATES_H
#define VELQUOR_PROPOSAL_EXACT_GROUP_CANDIDATES_H

#include <cstddef>
#include <vector>

#include "state/run_state.h"

namespace velquor {

// The pid of the record at h and the groups of the importations admitted
// before it (other than h), without repeats: the groups h may carry as an
// importation without any group being renamed.  The set is the same in
// every state that differs from this one only at h and at h's descendants.
std::vector<int> candidate_groups(const RunState &s, int h);

// Writes into s.prop the state in which h is an importation of `group`
// (its descendants following from its current group), touched; returns the
// proposal's number of groups, taken while only h differs.
int write_importation(RunState &s, int h, int group);

// For each candidate group, the target of the state write_importation
// gives, less the target of the current state (log-likelihood and the
// kernel's weight); the entry of `skip` (the current state itself) is left
// 0.  NaN counts as -inf.  s.prop is left equal to s.cur.
std::vector<double> candidate_targets(RunState &s, int h, const std::vector<int> &groups,
                                      std::size_t skip);

// log of the sum of exp(e) over every entry but `skip` (e.size() for none).
double log_sum_without(const std::vector<double> &e, std::size_t skip);

// An index drawn with chance exp(e) / exp(total) among the entries other
// than `skip` (one uniform).
std::size_t draw_index(const std::vector<double> &e, std::size_t skip, double total);

}  // namespace velquor

#endif
