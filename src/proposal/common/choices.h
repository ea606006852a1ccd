// The choices an augmentation step makes, each with its chance written once:
// the step's draw and both kernels' proposals use these functions to
// choose, and the exact kernel's ratios use the same functions to weigh
// what was chosen.  Changing a chance here changes draw and ratio together.
#ifndef VELQUOR_PROPOSAL_COMMON_CHOICES_H
#define VELQUOR_PROPOSAL_COMMON_CHOICES_H

#include <cmath>

#include "likelihood/model.h"
#include "state/study.h"

namespace velquor {

// --- The kind of a step (draw u0) ---------------------------------------

enum class Kind { Move, Addition, Removal };

// The reference kernel offers additions and removals with augmode 2 or
// more, except under IS; otherwise every step is a move and u0 is not drawn.
inline bool offers_additions(int augmode, int genmodel) {
    return augmode != 1 && genmodel != kModelIS;
}

// The exact kernel offers them under every genetic model: its removals undo
// its additions under IS too.
inline bool offers_additions_under_every_model(int augmode) { return augmode != 1; }

// The kinds offered from a state: move and addition, and removal once the
// sampler has added a colonisation.  An addition and a removal weigh 1 each
// and a move `move_weight`: every kind is equally likely in the reference
// kernel.  The exact kernel weighs moves eight times as much: only a move
// changes a positive patient's kind or group, the part of the network that
// mixes slowest, while the additions and removals of patients never
// positive mix several times faster at the same number of steps.  On
// hospital wards of 2,000 patients, 8 gave the slowest quantity of a chain
// 8-22% more effective samples than 4 under IS, TD and no genetic model
// alike (30 chains each); 16 gave IS more per iteration but not per
// second, and TD fewer.
constexpr double kEqualKinds = 1.0;
constexpr double kExactMoveWeight = 8.0;

// The range of u0 and the kind it gives.
inline double kind_draw_range(const Counters &c, double move_weight) {
    return move_weight + 1.0 + (c.n_added != 0 ? 1.0 : 0.0);
}
inline Kind kind_of(double u0, double move_weight) {
    if (u0 >= move_weight + 1.0) return Kind::Removal;
    if (u0 >= move_weight) return Kind::Addition;
    return Kind::Move;
}

inline bool nobody_colonised(const Counters &c) { return c.n_acq + c.n_imports <= 0; }

// Patients an addition may colonise.
inline int free_patients(const Counters &c) { return num_patients - c.n_acq - c.n_imports; }

// log of the chance that a state with these counters (additions offered)
// proposes an addition: 1 / range, or 1 when nobody is colonised, where the
// move falls back on an addition.
inline double log_add_kind(const Counters &c, double move_weight) {
    if (c.n_imports + c.n_acq == 0) return 0.0;
    return -std::log(kind_draw_range(c, move_weight));
}

// ... and a removal, for a state with added colonisations.
inline double log_remove_kind(const Counters &c, double move_weight) {
    return -std::log(kind_draw_range(c, move_weight));
}

// ... and a move, for a state with somebody colonised.
inline double log_move_kind(const Counters &c, double move_weight) {
    return std::log(move_weight) - std::log(kind_draw_range(c, move_weight));
}

// --- The variant of a colonisation (draw u1) ----------------------------

// Probability that a proposed colonisation is an importation (u1 < a).
constexpr double kImportProb = 0.3;

// Under IS the variant coin of an importation host chooses between imp2imp
// (u1 < a) and imp2acq; elsewhere every importation host gets imp2acq.
inline bool offers_imp2imp(int genmodel) { return genmodel == kModelIS; }

// Chance that an importation host gets imp2acq.
inline double imp2acq_chance(int genmodel) {
    return offers_imp2imp(genmodel) ? 1 - kImportProb : 1.0;
}

enum class MoveFamily { Acq2Imp, Acq2Acq, Imp2Acq, Imp2Imp };

inline MoveFamily move_family(bool host_imported, bool low_variant, int genmodel) {
    if (host_imported)
        return low_variant && offers_imp2imp(genmodel) ? MoveFamily::Imp2Imp : MoveFamily::Imp2Acq;
    return low_variant ? MoveFamily::Acq2Imp : MoveFamily::Acq2Acq;
}

// --- The group of an importation (draw u2) ------------------------------

// Probability that a proposed importation founds a group of its own.
constexpr double kOwnGroupProb = 0.4;

// log of the chance that the group draw of an importation gives its own
// group (`own`), certain when no importation was admitted before it, or a
// group that `carrying` of its `earlier` earlier importations carry.
inline double log_group_draw(bool own, int carrying, int earlier) {
    if (own) return std::log(kOwnGroupProb + (earlier == 0 ? 1 - kOwnGroupProb : 0.0));
    return std::log(1 - kOwnGroupProb) + std::log(static_cast<double>(carrying)) -
           std::log(static_cast<double>(earlier));
}

}  // namespace velquor

#endif
