#include "ward/state_queries.h"

#include "ward/census_rules.h"

namespace velquor {

namespace {

// One run at a time per process, as for the study context.
const StateQueries *registered = nullptr;

struct Changed {
    const augrec *arr = nullptr;
    const augrec *base = nullptr;
    int i = -1;
};
Changed changed;

}  // namespace

const StateQueries *state_queries_for(const augrec *arr) {
    return registered && registered->follows(arr) ? registered : nullptr;
}

bool col_pop_from_index(const augrec *arr, int day, int &count) {
    if (const StateQueries *q = state_queries_for(arr)) return q->col_pop(day, count);
    if (arr != changed.arr) return false;
    const StateQueries *q = state_queries_for(changed.base);
    if (!q || !q->col_pop(day, count)) return false;
    count += in_colonised_population(arr[changed.i], day) -
             in_colonised_population(changed.base[changed.i], day);
    return true;
}

OneRecordChange::OneRecordChange(const augrec *arr, const augrec *base, int i) {
    changed = Changed{arr, base, i};
}

OneRecordChange::~OneRecordChange() { changed = Changed{}; }

void register_state_queries(const StateQueries *q) { registered = q; }

void unregister_state_queries(const StateQueries *q) {
    if (registered == q) registered = nullptr;
}

}  // namespace velquor
