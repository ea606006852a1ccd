// The exported log proposal ratios of adding and removing a colonisation,
// counted over the array that holds the record.
#include "proposal/common/ratio_forms.h"
#include "velquor.h"

using velquor::ArrayCensus;
using velquor::array_of;

extern "C" double lpr_addacq(const augrec &rec, double a, int n, int i) {
    return velquor::addacq_ratio(rec, a, n, ArrayCensus{array_of(rec, i)});
}

extern "C" double lpr_addimp(const augrec &rec, double a, double b, int n,
                             int genmodel, int i) {
    return velquor::addimp_ratio(rec, a, b, n, genmodel, ArrayCensus{array_of(rec, i)});
}

extern "C" double lpr_removeacq(const augrec &rec, double a, int n, int i) {
    return velquor::removeacq_ratio(rec, a, n, ArrayCensus{array_of(rec, i)});
}

extern "C" double lpr_removeimp(const augrec &rec, double a, double b, int n,
                                int genmodel, int i) {
    return velquor::removeimp_ratio(rec, a, b, n, genmodel, ArrayCensus{array_of(rec, i)});
}
