/*
 * Turns questions about one patient's group into log chances; both group forms reduce to the same
 * draw from two counts, the earlier importations and those among them that carry the group.
 */
#include "proposal/exact/exact_terms.h"

#include <cmath>

#include "ward/census_rules.h"
#include "proposal/common/choices.h"

namespace velquor {

bool leads_others(const RunState &s, int h) {
    const augrec *arr = s.cur.data();
    const augrec &r = arr[h];
    // A group is named after its founder's pid, so a record in another group needs no search.
    if (r.group != r.pid) return false;
    return s.queries().others_carry(arr, h, r.pid);
}

double log_group_probability(const RunState &s, const augrec *arr, int h, int group) {
    const augrec &r = arr[h];
    // Under TD the group is fixed, and -INFINITY rules out a proposal that needs another one.
    if (s.settings.genmodel == kModelTD) return group == r.pid ? 0.0 : -INFINITY;
    // arr[h] itself is never admitted before its own admission.
    const int earlier = s.queries().out_pop(arr, r.adm);
    const int carrying = s.queries().importations_in_group_before(arr, group, r.adm, h);
    return log_group_draw(group == r.pid, carrying, earlier);
}

double log_group_probability(const augrec *arr, int n, int h, int group, int genmodel) {
    const augrec &r = arr[h];
    if (genmodel == kModelTD) return group == r.pid ? 0.0 : -INFINITY;
    int earlier = 0, carrying = 0;
    for (int j = 0; j < n; ++j) {
        // With 4 others imported before h, 2 of them in `group`, the draw gets carrying 2 and
        // earlier 4.
        if (j == h || !imported_before(arr[j], r.adm)) continue;
        ++earlier;
        if (arr[j].group == group) ++carrying;
    }
    return log_group_draw(group == r.pid, carrying, earlier);
}

double log_variant_ratio(int genmodel) {
    return std::log(imp2acq_chance(genmodel)) - std::log(kImportProb);
}

}  // namespace velquor
