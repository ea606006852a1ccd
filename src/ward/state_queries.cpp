#include "ward/state_queries.h"

namespace velquor {

namespace {

// One run at a time per process, as for the study context.
const StateQueries *registered = nullptr;

}  // namespace

const StateQueries *state_queries_for(const augrec *arr) {
    return registered && registered->follows(arr) ? registered : nullptr;
}

void register_state_queries(const StateQueries *q) { registered = q; }

void unregister_state_queries(const StateQueries *q) {
    if (registered == q) registered = nullptr;
}

}  // namespace velquor
