// Log proposal ratios of adding and removing a colonisation.  An addition
// counts over the proposed state, a removal over the current one.
#include <cmath>

#include "likelihood/model.h"
#include "proposal/common/array_counts.h"
#include "velquor.h"

using std::log;
using velquor::array_of;
using velquor::colonised_on;
using velquor::imported_before_day;

extern "C" double lpr_addacq(const augrec &rec, double a, int n, int i) {
    const augrec *arr = array_of(rec, i);
    return log(allneg - n) + log(rec.dis - rec.adm + 1) +
           log(colonised_on(arr, rec.coltime)) - log(1 - a) - log(n + 1);
}

extern "C" double lpr_addimp(const augrec &rec, double a, double b, int n,
                             int genmodel, int i) {
    double r = log(allneg - n) - log(n + 1) - log(a);
    if (genmodel == velquor::kModelIS) {
        if (rec.pid == rec.group) {
            r = r - log(b);
        } else {
            const augrec *arr = array_of(rec, i);
            r = r + log(imported_before_day(arr, rec.adm) - 1) - log(1 - b);
        }
    }
    return r;
}

extern "C" double lpr_removeacq(const augrec &rec, double a, int n, int i) {
    const augrec *arr = array_of(rec, i);
    return log(1 - a) + log(n) - log(rec.dis - rec.adm + 1) -
           log(colonised_on(arr, rec.coltime)) - log(allneg - n - 1);
}

extern "C" double lpr_removeimp(const augrec &rec, double a, double b, int n,
                                int genmodel, int i) {
    double r = log(n) + log(a) - log(allneg - n - 1);
    if (genmodel == velquor::kModelIS) {
        if (rec.pid == rec.group) {
            r = r + log(b);
        } else {
            const augrec *arr = array_of(rec, i);
            r = r + log(1 - b) - log(imported_before_day(arr, rec.adm) - 1);
        }
    }
    return r;
}
