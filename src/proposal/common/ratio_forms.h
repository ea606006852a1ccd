// The log proposal ratios of the exported lpr_* (the reference kernel's,
// and acq2acq's in both kernels), written once over the two census counts
// they read: C(d), the colonised population of day d, and
// O(d), the importations admitted before day d.  A census is any type with
// colonised(day) and imported_before(day).  The exported lpr_* count over
// the array that holds the record (ArrayCensus); the kernel's proposals ask
// the run's state queries (QueriedCensus, ChangedCensus), which give the
// same counts.  Each count is asked only where the literal ratio asks it.
#ifndef VELQUOR_PROPOSAL_COMMON_RATIO_FORMS_H
#define VELQUOR_PROPOSAL_COMMON_RATIO_FORMS_H

#include <cmath>

#include "host/host.h"
#include "likelihood/model.h"
#include "likelihood/state_queries.h"
#include "velquor.h"

namespace velquor {

// The array that holds rec at position i.
inline const augrec *array_of(const augrec &rec, int i) { return &rec - i; }

// The census of a whole array, by scanning it.
struct ArrayCensus {
    const augrec *arr;
    int colonised(int day) const { return col_pop(arr, day); }
    int imported_before(int day) const { return out_pop(arr, day); }
};

// The census of an array the run's state queries know.
struct QueriedCensus {
    const StateQueries &q;
    const augrec *arr;
    int colonised(int day) const { return q.col_pop(arr, day); }
    int imported_before(int day) const { return q.out_pop(arr, day); }
};

// The census of the proposed array while it differs from the current one
// at most at record i.
struct ChangedCensus {
    const StateQueries &q;
    int i;
    int colonised(int day) const { return q.col_pop_changed(i, day); }
    int imported_before(int day) const { return q.out_pop_changed(i, day); }
};

// The old record lives in the current state, whose census the moves count.
template <class Census>
double acq2imp_ratio(const augrec &newrec, const augrec &oldrec, double a, double b, int maxday,
                     int genmodel, const Census &c) {
    using std::log;
    const int sources = c.colonised(oldrec.coltime);
    double r = log(1 - a) - log(a) - log(sources) - log(maxday - oldrec.adm + 1);
    if (sources == 0) host::diagnostic("Warning: old colpop = %d\n", sources);
    if (genmodel == kModelIS) {
        if (newrec.group == oldrec.pid) {
            r = r - log(b);
        } else {
            const int outpop = c.imported_before(oldrec.adm);
            r = r - (log(outpop) + log(1 - b));
            if (outpop == 0) host::diagnostic("Warning (A->I): outpop = %d\n", outpop);
        }
    }
    return r;
}

template <class Census>
double imp2acq_ratio(const augrec &newrec, const augrec &oldrec, double a, double b, int maxday,
                     int genmodel, const Census &c) {
    using std::log;
    const int colonised = c.colonised(newrec.coltime);
    const int sources = colonised - 1;  // old itself is in that population
    double r = log(a) - log(1 - a) + log(sources) + log(maxday - oldrec.adm + 1);
    if (colonised <= 1) host::diagnostic("Warning: old colpop = %d\n", colonised);
    if (genmodel == kModelIS) {
        if (oldrec.group == oldrec.pid) {
            r = r + log(b);
        } else {
            const int outpop = c.imported_before(oldrec.adm);
            r = r + log(outpop) + log(1 - b);
            if (outpop == 0) host::diagnostic("Warning (I -> A): outpop = %d\n", outpop);
        }
    }
    return r;
}

template <class Census>
double acq2acq_ratio(const augrec &newrec, const augrec &oldrec, const Census &c) {
    using std::log;
    if (newrec.coltime == oldrec.coltime) return 0;
    const int at_old = c.colonised(oldrec.coltime);
    if (newrec.coltime < oldrec.coltime) return log(c.colonised(newrec.coltime)) - log(at_old);
    // Colonised before the later day, old counts itself there.
    return log(c.colonised(newrec.coltime) - 1) - log(at_old);
}

template <class Census>
double imp2imp_ratio(const augrec &newrec, const augrec &oldrec, double b, const Census &c) {
    using std::log;
    if (newrec.group == oldrec.group) return 0;
    if (newrec.group == oldrec.pid)
        return log(1 - b) - log(b) - log(c.imported_before(oldrec.adm));
    if (oldrec.group == oldrec.pid)
        return log(b) - log(1 - b) + log(c.imported_before(oldrec.adm));
    return 0;
}

// An addition counts over the proposed state, a removal over the current
// one.
template <class Census>
double addacq_ratio(const augrec &rec, double a, int n, const Census &c) {
    using std::log;
    return log(allneg - n) + log(rec.dis - rec.adm + 1) + log(c.colonised(rec.coltime)) -
           log(1 - a) - log(n + 1);
}

template <class Census>
double addimp_ratio(const augrec &rec, double a, double b, int n, int genmodel,
                    const Census &c) {
    using std::log;
    double r = log(allneg - n) - log(n + 1) - log(a);
    if (genmodel == kModelIS) {
        if (rec.pid == rec.group)
            r = r - log(b);
        else
            r = r + log(c.imported_before(rec.adm) - 1) - log(1 - b);
    }
    return r;
}

template <class Census>
double removeacq_ratio(const augrec &rec, double a, int n, const Census &c) {
    using std::log;
    return log(1 - a) + log(n) - log(rec.dis - rec.adm + 1) - log(c.colonised(rec.coltime)) -
           log(allneg - n - 1);
}

template <class Census>
double removeimp_ratio(const augrec &rec, double a, double b, int n, int genmodel,
                       const Census &c) {
    using std::log;
    double r = log(n) + log(a) - log(allneg - n - 1);
    if (genmodel == kModelIS) {
        if (rec.pid == rec.group)
            r = r + log(b);
        else
            r = r + log(1 - b) - log(c.imported_before(rec.adm) - 1);
    }
    return r;
}

}  // namespace velquor

#endif
