// Additions give a colonisation to a patient who has none; removals take
// back a colonisation that an addition made, unless somebody caught it.
#include "proposal/common/addition_parts.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/reference/reference_kernel.h"
#include "proposal/common/ratio_forms.h"
#include "ward/ward_constants.h"

namespace velquor {

Proposal propose_addition(RunState &s) {
    int i = choose_patient_to_add(s);
    if (i < 0) return no_change(s);
    Proposal p = no_change(s, i);
    const int n = s.counts.n_added;
    if (coin(kImportProb)) {
        if (!write_added_importation(s, i, p)) return no_change(s, i);
        p.lpr = addimp_ratio(s.prop[i], kImportProb, kOwnGroupProb, n, s.settings.genmodel,
                             ChangedCensus{s.queries(), i});
    } else {
        if (!write_added_acquisition(s, i, p)) return no_change(s, i);
        // The ratio counts over the proposed state, which is the current
        // one but for this record.
        p.lpr = addacq_ratio(s.prop[i], kImportProb, n, ChangedCensus{s.queries(), i});
    }
    return p;
}

Proposal propose_removal(RunState &s) {
    int i = choose_patient_to_remove(s);
    if (i < 0) return no_change(s);
    Proposal p = no_change(s, i);
    const augrec &old = s.cur[i];
    if (s.queries().offspring_limit(s.cur.data(), old.pid) != kNoOffspring) return p;

    write_removal(s, i, p);
    const int n = s.counts.n_added;
    if (old.imported == 1)
        p.lpr = removeimp_ratio(old, kImportProb, kOwnGroupProb, n, s.settings.genmodel,
                                QueriedCensus{s.queries(), s.cur.data()});
    else
        p.lpr = removeacq_ratio(old, kImportProb, n, QueriedCensus{s.queries(), s.cur.data()});
    return p;
}

}  // namespace velquor
