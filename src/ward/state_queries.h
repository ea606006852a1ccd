// Answers about one state array from an index that follows it, for the
// census and network queries asked of that array again and again.  The
// sampler's evaluator registers its index while a run holds it; each query
// asks it first and counts the records itself when the index does not
// follow the array asked about or cannot tell.
#ifndef VELQUOR_WARD_STATE_QUERIES_H
#define VELQUOR_WARD_STATE_QUERIES_H

#include "velquor.h"

namespace velquor {

class StateQueries {
public:
    virtual ~StateQueries() = default;
    // Whether the index describes arr as it is now.
    virtual bool follows(const augrec *arr) const = 0;
    // Each sets the answer and returns true, or returns false.
    virtual bool col_pop(int day, int &count) const = 0;
    virtual bool out_pop(int day, int &count) const = 0;
    virtual bool offspring_limit(int pid, int &limit) const = 0;
    // Position of the k-th of the first n records with coltime > 0, = 0,
    // or added = 1; -1 when there are fewer than k.
    enum class Rank { Colonised, Uncolonised, Added };
    virtual bool nth(Rank which, int n, int k, int &position) const = 0;
    // Position of the s-th of the first n records that could pass the
    // colonisation to patient pid on day (can_be_source), or -1.
    virtual bool nth_source(int n, int pid, int day, int s, int &position) const = 0;
};

// The index that follows arr, or none.
const StateQueries *state_queries_for(const augrec *arr);

// col_pop(arr, day) from the index: of the array it follows, or of an array
// declared (below) to differ from that one at one record only.
bool col_pop_from_index(const augrec *arr, int day, int &count);

// While it lives, arr is known to equal base except at record i.
class OneRecordChange {
public:
    OneRecordChange(const augrec *arr, const augrec *base, int i);
    ~OneRecordChange();
    OneRecordChange(const OneRecordChange &) = delete;
    OneRecordChange &operator=(const OneRecordChange &) = delete;
};

// q (or nullptr) becomes the registered index; unregister only removes q.
void register_state_queries(const StateQueries *q);
void unregister_state_queries(const StateQueries *q);

}  // namespace velquor

#endif
