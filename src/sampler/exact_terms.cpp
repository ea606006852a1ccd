/*
 * Supplies the log probabilities from which the exact kernel's proposal ratios are summed.
 * log_group_probability counts the earlier importations and hands the counts to log_group_draw,
 * while the kind terms depend on the counters at most.
 */
#include "sampler/exact_terms.h"

#include <cmath>

#include "sampler/candidate_search.h"
#include "sampler/constants.h"

namespace velquor {

bool leads_others(const augrec *arr, int n, int h) {
    const augrec &r = arr[h];
    // A host that carries another patient's label founded nothing.
    if (r.group != r.pid) return false;
    for (int j = 0; j < n; ++j)
        if (j != h && arr[j].imported == 1 && arr[j].group == r.pid) return true;
    return false;
}

double log_group_probability(const augrec *arr, int n, int h, int group, int genmodel) {
    const augrec &r = arr[h];
    // Under TD an importation can only have its own group; any other has probability zero.
    if (genmodel == kModelTD) return group == r.pid ? 0.0 : -INFINITY;
    int earlier = 0, carrying = 0;
    for (int j = 0; j < n; ++j) {
        if (j == h || !is_earlier_importation(arr[j], r.adm)) continue;
        ++earlier;
        if (arr[j].group == group) ++carrying;
    }
    return log_group_draw(group == r.pid, carrying, earlier);
}

double log_group_draw(bool own, int carrying, int earlier) {
    // With no earlier importation the own group is certain, so the two shares add up to 1 and the
    // log is 0.
    if (own) return std::log(kOwnGroupProb + (earlier == 0 ? 1 - kOwnGroupProb : 0.0));
    return std::log(1 - kOwnGroupProb) + std::log(static_cast<double>(carrying)) -
           std::log(static_cast<double>(earlier));
}

double log_add_kind(const Counters &c) {
    // With nobody colonised an addition is certain; with nothing added a removal is impossible,
    // which leaves two kinds at one half each.
    if (c.n_imports + c.n_acq == 0) return 0.0;
    return c.n_added == 0 ? std::log(0.5) : std::log(1.0 / 3.0);
}

double log_remove_kind() { return std::log(1.0 / 3.0); }

double log_variant_ratio(int genmodel) {
    double v = genmodel == kModelIS ? std::log(1 - kImportProb) : 0.0;
    return v - std::log(kImportProb);
}

}  // namespace velquor
