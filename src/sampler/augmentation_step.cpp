/*
 * Carries out one accept-or-reject update of the run state. The kernel writes its proposal into
 * s.prop and lists the changed records in s.touched; the evaluator prices that state, and either
 * outcome copies one array over the other. The two arrays therefore start and end each step equal,
 * with nothing left touched.
 */
#include "sampler/augmentation_step.h"

#include <cmath>
#include <cstring>

#include "host/host.h"
#include "proposal/kernel.h"

namespace velquor {
namespace {

// u0, drawn only where the kernel offers additions and removals.
Kind draw_kind(const RunState &s) {
    const double w = s.settings.kernel->move_weight();
    double u0 = 0.0;
    // Without additions u0 stays 0 and no random number is used up.
    if (s.settings.kernel->offers_additions(s.settings))
        u0 = host::runif(0.0, kind_draw_range(s.counts, w));
    return kind_of(u0, w);
}

// Makes the two arrays equal again, copying dst from src.
void settle(RunState &s, std::vector<augrec> &dst, const std::vector<augrec> &src) {
    if (s.eval->literal()) {
        copyaugdata(dst.data(), src.data());
    } else {
        // Only listed records are copied, so a record changed without being touched would leave
        // the arrays different for good.
        for (int j : s.touched) dst[j] = src[j];
    }
    for (int j : s.touched) s.is_touched[j] = 0;
    s.touched.clear();
}

// Does the proposed state equal the current one?
bool unchanged(const RunState &s) {
    for (int j : s.touched)
        if (std::memcmp(&s.prop[j], &s.cur[j], sizeof(augrec)) != 0) return false;
    return true;
}

}  // namespace

void augmentation_step(RunState &s) {
    const Proposal p = s.settings.kernel->propose(s, draw_kind(s));
    s.lpr = p.lpr;
    // Leaving here uses no acceptance uniform, and nothing has been staged that the evaluator
    // would have to undo.
    if (s.settings.kernel->skips_unchanged_proposals() && unchanged(s)) {
        settle(s, s.prop, s.cur);
        return;
    }

    s.eval->stage(s.touched);
    double ll_prop = s.eval->loglikelihood(s.params, s.prop.data(), p.counts.n_imports);
    const double value = (ll_prop - s.ll_cur) + s.lpr + s.settings.kernel->log_weight_change(s);
    double u = host::runif(0.0, 1.0);
    // A value of -1 is accepted with chance exp(-1), about 0.37; a NaN compares false and is
    // rejected.
    if (std::log(u) < value) {
        s.eval->accept();
        settle(s, s.cur, s.prop);
        s.counts = p.counts;
        s.ll_cur = ll_prop;
    } else {
        s.eval->reject();
        settle(s, s.prop, s.cur);
    }
}

}  // namespace velquor
