// The exported log proposal ratios of the moves of an existing
// colonisation, counted over the array that holds the old record.
#include "proposal/common/ratio_forms.h"
#include "velquor.h"

using velquor::ArrayCensus;
using velquor::array_of;

extern "C" double lpr_acq2imp(const augrec &newrec, const augrec &oldrec,
                              double a, double b, int maxday, int i,
                              int genmodel) {
    return velquor::acq2imp_ratio(newrec, oldrec, a, b, maxday, genmodel,
                                  ArrayCensus{array_of(oldrec, i)});
}

extern "C" double lpr_imp2acq(const augrec &newrec, const augrec &oldrec,
                              double a, double b, int maxday, int i,
                              int genmodel) {
    return velquor::imp2acq_ratio(newrec, oldrec, a, b, maxday, genmodel,
                                  ArrayCensus{array_of(oldrec, i)});
}

extern "C" double lpr_acq2acq(const augrec &newrec, const augrec &oldrec,
                              int i) {
    return velquor::acq2acq_ratio(newrec, oldrec, ArrayCensus{array_of(oldrec, i)});
}

extern "C" double lpr_imp2imp(const augrec &newrec, const augrec &oldrec,
                              double b, int i) {
    return velquor::imp2imp_ratio(newrec, oldrec, b, ArrayCensus{array_of(oldrec, i)});
}
