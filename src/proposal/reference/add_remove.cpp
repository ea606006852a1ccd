// Additions give a colonisation to a patient who has none; removals take
// back a colonisation that an addition made, unless somebody caught it.
#include "proposal/common/addition_parts.h"
#include "proposal/common/choices.h"
#include "proposal/common/draws.h"
#include "proposal/reference/reference_kernel.h"
#include "ward/state_queries.h"
#include "ward/ward_constants.h"

namespace velquor {

Proposal propose_addition(RunState &s) {
    int i = choose_patient_to_add(s);
    if (i < 0) return no_change(s);
    Proposal p = no_change(s, i);
    const int n = s.counts.n_added;
    if (coin(kImportProb)) {
        if (!write_added_importation(s, i, p)) return no_change(s, i);
        p.lpr = lpr_addimp(s.prop[i], kImportProb, kOwnGroupProb, n, s.settings.genmodel, i);
    } else {
        if (!write_added_acquisition(s, i, p)) return no_change(s, i);
        // The ratio counts over the proposed state, which is the current
        // one but for this record.
        const OneRecordChange only(s.prop.data(), s.cur.data(), i);
        p.lpr = lpr_addacq(s.prop[i], kImportProb, n, i);
    }
    return p;
}

Proposal propose_removal(RunState &s) {
    int i = choose_patient_to_remove(s);
    if (i < 0) return no_change(s);
    Proposal p = no_change(s, i);
    const augrec &old = s.cur[i];
    if (offspringlimit(s.cur.data(), old.pid) != kNoOffspring) return p;

    write_removal(s, i, p);
    const int n = s.counts.n_added;
    if (old.imported == 1)
        p.lpr = lpr_removeimp(old, kImportProb, kOwnGroupProb, n, s.settings.genmodel, i);
    else
        p.lpr = lpr_removeacq(old, kImportProb, n, i);
    return p;
}

}  // namespace velquor
