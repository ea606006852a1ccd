// Additions and removals of the exact kernel: the reference proposals, with
// the kind probabilities in their ratios, no acquisition after the first
// positive result, and founders that others joined left in place.
#include <cmath>

#include "proposal/common/addition_parts.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/exact/exact_terms.h"
#include "ward/ward_constants.h"

namespace velquor {
namespace {

// log of what choosing this patient for an addition adds to the ratio:
// p_rem(y) / (n + 1) over p_add(x) / U, y being the state after it.
double log_choice_ratio(const RunState &s, const Counters &y) {
    const Counters &c = s.counts;
    return log_remove_kind(y, kExactMoveWeight) - std::log(c.n_added + 1.0) -
           log_add_kind(c, kExactMoveWeight) + std::log(static_cast<double>(free_patients(c)));
}

}  // namespace

Proposal propose_addition_exact(RunState &s) {
    // Everybody colonised is a valid state here, not a fault: nothing to add.
    if (free_patients(s.counts) == 0) return no_change(s);
    int i = choose_patient_to_add(s);
    if (i < 0) return no_change(s);
    const augrec &old = s.cur[i];
    Proposal p = no_change(s, i);
    if (coin(kImportProb)) {
        if (!write_added_importation(s, i, p)) return no_change(s, i);
        p.lpr = log_choice_ratio(s, p.counts) - std::log(kImportProb) -
                log_group_probability(s, s.cur.data(), i, s.prop[i].group);
        return p;
    }
    int c = write_added_acquisition(s, i, p);
    if (c == 0) return no_change(s, i);
    // No move could bring an acquisition back from after the first positive.
    if (s.prop[i].coltime > s.queries().first_positive(s.cur.data(), i)) {
        restore(s, i);
        return no_change(s, i);
    }
    p.lpr = log_choice_ratio(s, p.counts) + std::log(old.dis - old.adm + 1.0) +
            std::log(static_cast<double>(c)) - std::log(1 - kImportProb);
    return p;
}

Proposal propose_removal_exact(RunState &s) {
    int i = choose_patient_to_remove(s);
    if (i < 0) return no_change(s);
    const augrec *x = s.cur.data();
    const augrec &old = s.cur[i];
    if (s.queries().offspring_limit(x, old.pid) != kNoOffspring) return no_change(s, i);
    if (old.imported == 1 && leads_others(s, i)) return no_change(s, i);

    Proposal p = no_change(s, i);
    write_removal(s, i, p);
    // p_add(y) / (U + 1) over p_rem(x) / n, times the addition's own draws.
    double lpr = log_add_kind(p.counts, kExactMoveWeight) -
                 std::log(free_patients(s.counts) + 1.0) -
                 log_remove_kind(s.counts, kExactMoveWeight) +
                 std::log(static_cast<double>(s.counts.n_added));
    if (old.imported == 1)
        lpr += std::log(kImportProb) +
               log_group_probability(s, x, i, old.group);
    else
        lpr += std::log(1 - kImportProb) - std::log(old.dis - old.adm + 1.0) -
               std::log(static_cast<double>(s.queries().col_pop(x, old.coltime)));
    p.lpr = lpr;
    return p;
}

}  // namespace velquor
