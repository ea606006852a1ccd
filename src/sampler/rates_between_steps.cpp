/*
 * Sets how often p, z and beta are redrawn within a sweep, and redraws them, recomputing ll_cur
 * last because it depends on all three.
 */
#include "sampler/rates_between_steps.h"

#include "proposal/kernel.h"
#include "sampler/parameter_updates.h"
#include "sampler/slice_updates.h"

namespace velquor {

int steps_between_rate_updates(const RunState &s) {
    if (s.settings.sampler.method != RateUpdate::Slice) return 0;
    return s.settings.kernel->steps_between_rate_updates();
}

void update_rates_between_steps(RunState &s) {
    gibbs_p_and_z(s);
    slice_update_beta(s, false);
    s.ll_cur = s.eval->loglikelihood(s.params, s.cur.data(), s.counts.n_imports);
}

}  // namespace velquor
