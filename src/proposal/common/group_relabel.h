// Group repair after a proposal: the records whose group follows the host's.
#ifndef VELQUOR_PROPOSAL_COMMON_GROUP_RELABEL_H
#define VELQUOR_PROPOSAL_COMMON_GROUP_RELABEL_H

#include "sampler/run_state.h"

namespace velquor {

// Gives prop[j] the group and marks it touched.
void set_group(RunState &s, int j, int group);

// The host moved to another group: those colonised from it, directly or
// down a chain of sources in the current state, move with it.
void relabel_descendants(RunState &s, int old_group, int new_group, int host_pid);

}  // namespace velquor

#endif
