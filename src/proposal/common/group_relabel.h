// Group repair after a proposal: the records whose group follows the host's.
#ifndef VELQUOR_PROPOSAL_COMMON_GROUP_RELABEL_H
#define VELQUOR_PROPOSAL_COMMON_GROUP_RELABEL_H

#include "state/run_state.h"

namespace velquor {

// Gives prop[j] the group and marks it touched.
void set_group(RunState &s, int j, int group);

// The host moved to another group: those colonised from it, directly or
// down a chain of sources in the current state, move with it.  Descent is
// asked of directdescendant, whose visit budget gives up on a deep chain
// far down a large array (the reference kernel's behaviour).
void relabel_descendants(RunState &s, int old_group, int new_group, int host_pid);
// ... every descendant of the host at position `host`, however deep: no
// budget and no message.  With an index of the current state this visits
// the host's descendants only, not its whole group.
void relabel_all_descendants(RunState &s, int old_group, int new_group, int host);

}  // namespace velquor

#endif
