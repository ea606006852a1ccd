// The law of the group labels that the exact kernel adds to the likelihood.
//
// Group labels are part of the state, but the likelihood gives a labelling
// of the importations no proper probability: the IS term weighs a founder by
// tpar and a member by 1 - tpar whatever group it joins, so the labellings
// of one set of importations weigh more the more groups there are to join,
// and without a genetic model every labelling weighs 1.  Summed over
// labellings, that rewards importations in numbers: with additions the
// chain would colonise every patient.  The generative model (a member joins
// the group of a uniformly chosen earlier importation) gives a member of
// group G the further factor k_G / O, the share of the O earlier importations
// that carry G; without a genetic model the labels follow the proposals' own
// group draw.  Neither factor involves a parameter; the exact kernel's
// acceptance test adds the change in log weight (Kernel::log_weight_change).
//
// Under IS the group term also weighs every founder by tpar, including an
// importation with no earlier importation, which has no group to join and
// founds its own with certainty.  The exact kernel's target takes that
// factor away again: tpar^(-first), first being the number of such
// importations, in the acceptance test and in the updates of tpar.
#ifndef VELQUOR_PROPOSAL_EXACT_LABEL_WEIGHT_H
#define VELQUOR_PROPOSAL_EXACT_LABEL_WEIGHT_H

#include <vector>

#include "velquor.h"
#include "ward/pid_index.h"

namespace velquor {

class LabelWeight {
public:
    // arr: the starting state; adm and pid never change during a run.
    LabelWeight(const augrec *arr, int n, int genmodel);

    // log of the labels' weight in arr: one pass in order of admission.
    // first: if given, set to the number of importations with no earlier
    // importation (admitted on an earlier day).
    double log_weight(const augrec *arr, int *first = nullptr);

private:
    int genmodel_;
    std::vector<int> by_adm_;  // positions in order of admission
    PidIndex index_;
    std::vector<int> carrying_;  // importations counted so far per label position
    std::vector<int> used_;
};

}  // namespace velquor

#endif
