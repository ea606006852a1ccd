// Pieces shared by the moves and additions of both kernels: rank searches
// that draw, and the records they write.
#ifndef VELQUOR_PROPOSAL_COMMON_MOVE_PARTS_H
#define VELQUOR_PROPOSAL_COMMON_MOVE_PARTS_H

#include "proposal/common/choices.h"
#include "proposal/common/proposals.h"
#include "state/run_state.h"

namespace velquor {

// The colonised host of a move (draw k); -1 after the message.
int choose_host(RunState &s);

// A kernel's table of moves: the proposal (with its ratio) of each family.
struct MoveTable {
    Proposal (*acq2imp)(RunState &s, int i);
    Proposal (*acq2acq)(RunState &s, int i);
    Proposal (*imp2acq)(RunState &s, int i);
    Proposal (*imp2imp)(RunState &s, int i);
};

// A move of an existing colonisation: the host (draw k), its family (the
// variant coin u1), then the family's proposal from the table.
Proposal propose_move_from(const MoveTable &moves, RunState &s);

// The host at i takes a new colonisation day (drawn from adm to maxday) in
// the proposed state; returns it.
int move_to_new_day(RunState &s, int i, int maxday);

// An acquisition moved to another day, possibly with another source: the
// same proposal and ratio in both kernels.
Proposal acq2acq(RunState &s, int i);

// The host takes the source's pid and group as an acquisition.
void become_acquisition(augrec &rec, const augrec &src);

// Draws a source for the host at position i on newday among ncand
// candidates and writes it; false (after the message) when the scan comes
// up short.
bool choose_source(RunState &s, int i, int newday, int ncand);

enum class GroupOutcome { Own, Joined, NotFound };

// Group of an importation on day D among the earlier importations: the
// host's own pid when there are none.  Writes it into prop[i].
GroupOutcome choose_group(RunState &s, int i, int day);

// The acquisition at i becomes an importation on its admission day: its own
// group under TD (no draw); otherwise coin u2 gives its own group when it
// falls below the own-group probability and `coin_decides`, else the group
// of an earlier importation (its own when there is none).  Writes prop[i]
// and the counters of p.
GroupOutcome become_importation(RunState &s, int i, bool coin_decides, Proposal &p);

}  // namespace velquor

#endif
