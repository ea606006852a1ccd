#include "sampler/rates_between_steps.h"

#include "host/host.h"
#include "likelihood/model.h"

namespace velquor {

void update_rates_between_steps(RunState &s) {
    const double *prior = s.settings.prior;
    const int imports = s.counts.n_imports;
    s.params[kP] = host::rbeta(prior[0] + imports, prior[1] + (num_patients - imports));
    s.params[kZ] = host::rbeta(prior[2] + TP, prior[3] + s.eval->num_fn(s.cur.data()));
    // Only the transmission term and the prior depend on beta.  The slice
    // is as wide as beta's random-walk step.
    const augrec *x = s.cur.data();
    const double beta_mean = prior[4];
    s.params[kBeta] = slice_sample(s.params[kBeta], s.settings.stepsd[0], [&](double beta) {
        return s.eval->trans_term(x, beta) + host::dexp(beta, beta_mean, 1);
    });
    for (int k : {kP, kZ, kBeta}) s.params_prop[k] = s.params[k];
    s.ll_cur = s.eval->loglikelihood(s.params, x, imports);
}

}  // namespace velquor
