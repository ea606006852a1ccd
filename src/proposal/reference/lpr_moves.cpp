// Log proposal ratios of the moves of an existing colonisation.  The old
// record lives in the current state, whose census the ratios count.
#include <cmath>

#include "host/host.h"
#include "likelihood/model.h"
#include "proposal/common/array_counts.h"
#include "velquor.h"

using std::log;
using velquor::array_of;
using velquor::colonised_on;
using velquor::imported_before_day;

extern "C" double lpr_acq2imp(const augrec &newrec, const augrec &oldrec,
                              double a, double b, int maxday, int i,
                              int genmodel) {
    const augrec *arr = array_of(oldrec, i);
    const int sources = colonised_on(arr, oldrec.coltime);
    double r = log(1 - a) - log(a) - log(sources) - log(maxday - oldrec.adm + 1);
    if (sources == 0) host::diagnostic("Warning: old colpop = %d\n", sources);
    if (genmodel == velquor::kModelIS) {
        if (newrec.group == oldrec.pid) {
            r = r - log(b);
        } else {
            const int outpop = imported_before_day(arr, oldrec.adm);
            r = r - (log(outpop) + log(1 - b));
            if (outpop == 0) host::diagnostic("Warning (A->I): outpop = %d\n", outpop);
        }
    }
    return r;
}

extern "C" double lpr_imp2acq(const augrec &newrec, const augrec &oldrec,
                              double a, double b, int maxday, int i,
                              int genmodel) {
    const augrec *arr = array_of(oldrec, i);
    const int colonised = colonised_on(arr, newrec.coltime);
    const int sources = colonised - 1;  // old itself is in that population
    double r = log(a) - log(1 - a) + log(sources) + log(maxday - oldrec.adm + 1);
    if (colonised <= 1) host::diagnostic("Warning: old colpop = %d\n", colonised);
    if (genmodel == velquor::kModelIS) {
        if (oldrec.group == oldrec.pid) {
            r = r + log(b);
        } else {
            const int outpop = imported_before_day(arr, oldrec.adm);
            r = r + log(outpop) + log(1 - b);
            if (outpop == 0) host::diagnostic("Warning (I -> A): outpop = %d\n", outpop);
        }
    }
    return r;
}

extern "C" double lpr_acq2acq(const augrec &newrec, const augrec &oldrec,
                              int i) {
    if (newrec.coltime == oldrec.coltime) return 0;
    const augrec *arr = array_of(oldrec, i);
    const int at_old = colonised_on(arr, oldrec.coltime);
    if (newrec.coltime < oldrec.coltime)
        return log(colonised_on(arr, newrec.coltime)) - log(at_old);
    // Colonised before the later day, old counts itself there.
    return log(colonised_on(arr, newrec.coltime) - 1) - log(at_old);
}

extern "C" double lpr_imp2imp(const augrec &newrec, const augrec &oldrec,
                              double b, int i) {
    if (newrec.group == oldrec.group) return 0;
    const augrec *arr = array_of(oldrec, i);
    if (newrec.group == oldrec.pid)
        return log(1 - b) - log(b) - log(imported_before_day(arr, oldrec.adm));
    if (oldrec.group == oldrec.pid)
        return log(b) - log(1 - b) + log(imported_before_day(arr, oldrec.adm));
    return 0;
}
