// What the exact kernel's Gibbs-like moves under IS share: the groups an
// importation may carry, and the target of each candidate state, each
// staged, evaluated and rejected in turn.
#ifndef VELQUOR_PROPOSAL_EXACT_GROUP_CANDIDATES_H
#define VELQUOR_PROPOSAL_EXACT_GROUP_CANDIDATES_H

#include <cstddef>
#include <vector>

#include "state/run_state.h"

namespace velquor {

class NearPatients;

// The run's near lists (near_patients.h), built at their first use.
const NearPatients &near_patients(RunState &s);
// The run's near lists hold k patients each from here on (kNearPatients
// unless asked otherwise): the tests' small wards.
void use_near_patients(RunState &s, int k);

// Sequenced members of a subtree whose near lists a move reads, the first
// in array order: a bound on a move's candidates.
constexpr int kNearMembers = 16;

// The groups h may carry as an importation without any group being
// renamed, among those near it: h's pid, then, without repeats and in
// increasing order, the groups of the patients near the sequenced records
// of h and its descendants (their first kNearMembers) that lie outside
// that subtree, whose founder was admitted before h.  The set is the same
// in every state that differs from this one only at h and at h's
// descendants and in which h's group is in it.  `current` (if given) is
// set to whether h's group in this state is.
std::vector<int> candidate_groups(RunState &s, int h, bool *current = nullptr);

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
