// The augmentation proposals.  Each rewrites at most the record at position
// i of the proposed array and hands back what the step needs to judge it.
#ifndef VELQUOR_PROPOSAL_COMMON_PROPOSALS_H
#define VELQUOR_PROPOSAL_COMMON_PROPOSALS_H

#include "state/run_state.h"

namespace velquor {

struct Proposal {
    int i = -1;  // position of the rewritten record; -1: no patient was found
    double lpr = 0.0;
    Counters counts;
};

// A proposal that changes nothing.
inline Proposal no_change(const RunState &s, int i = -1) {
    Proposal p;
    p.i = i;
    p.lpr = 0.0;
    p.counts = s.counts;
    return p;
}

// Undo every change a proposal made to prop[i].
inline void restore(RunState &s, int i) { s.prop[i] = s.cur[i]; }

// The colonisation window of the record at position i of the current state.
struct Window {
    int firstpos;
    int limit;   // the smaller of the offspring limit and firstpos
    int maxday;  // limit, raised to the admission day
};
Window colonisation_window(RunState &s, int i);

}  // namespace velquor

#endif
