// The source of an importation that becomes an acquisition, under IS.
//
// An acquisition takes its source's group.  Drawn among every patient
// colonised that day, the source of a sequenced importation in a group of
// many is nearly always of another group, so the move would regroup the
// patient and is refused: sequenced patients then switch between
// importation and acquisition slowly.  Here, when patients of the host's
// own group can be its source that day, the draw takes one of them with
// chance kSameGroupSourceChance and otherwise draws among all candidates,
// as before.  The ratios of imp2acq, acq2imp and the switch carry the
// chance of the whole mixture.
#ifndef VELQUOR_PROPOSAL_EXACT_GROUP_SOURCES_H
#define VELQUOR_PROPOSAL_EXACT_GROUP_SOURCES_H

#include "state/run_state.h"

namespace velquor {

// Chance that the source is drawn among the host's group when it can be.
constexpr double kSameGroupSourceChance = 0.5;

// The patients of arr that could pass the colonisation to the host at i on
// `day` and carry `group`: 0 unless the model is IS.
int same_group_sources(const RunState &s, const augrec *arr, int i, int day, int group);

// Draws the source of the host at i on `day` among the `all` candidates of
// the current state, `same` of them in `group` (same_group_sources), and
// writes the acquisition into the proposed record.  false when no source
// was found.
bool choose_source_preferring(RunState &s, int i, int day, int all, int group, int same);

// log of the chance that choose_source_preferring gives one particular
// source: of `all` candidates, `same` carry the preferred group, and the
// source is one of them when `in_group`.
double log_source_chance(int all, int same, bool in_group);

// log of the chance that an importation of `group` at i, made from the
// acquisition at i of arr, draws its source back on its day among `all`
// candidates.  An acquisition carries its source's group.
double log_source_back(const RunState &s, const augrec *arr, int i, int all, int group);

}  // namespace velquor

#endif
