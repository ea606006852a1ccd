// Where the rates mean something: gamma, gamma_G and gamma * tpar are the
// success probabilities of geometric laws, tpar under IS the chance that an
// importation founds a group, and two isolates of one group are closer
// than two of different groups.  The exact kernel's priors are the
// exponential priors restricted to this set, so its target is -inf outside
// and no update of its rates leaves it, whatever the data.
//
// Without the order a second, spurious phase exists: groups that gather
// distant isolates (gamma below gamma_G) and split close ones.  A chain
// that falls into it during its first iterations stays there, most often
// far below the log-likelihood of the chains that do not.
#ifndef VELQUOR_SAMPLER_RATE_SUPPORT_H
#define VELQUOR_SAMPLER_RATE_SUPPORT_H

#include <cstdio>
#include <string>

#include "likelihood/model.h"

namespace velquor {

// params: the six parameters.  beta > 0; gamma and gamma_G in (0, 1); tpar
// in (0, 1), or under TD (where the likelihood sees it only through
// gamma * tpar) tpar > 0 and gamma * tpar < 1.  Under IS gamma_G < gamma,
// under TD gamma_G < gamma * tpar (the rate of two patients of one group);
// with no genetic model nothing orders the rates.  NaN is outside.
inline bool rates_in_support(const double *params, int genmodel) {
    auto unit = [](double x) { return x > 0.0 && x < 1.0; };
    const double gamma = params[kGamma], gamma_G = params[kGammaG], tpar = params[kTpar];
    if (!(params[kBeta] > 0.0) || !unit(gamma) || !unit(gamma_G)) return false;
    if (genmodel == kModelTD) return tpar > 0.0 && gamma * tpar < 1.0 && gamma_G < gamma * tpar;
    return unit(tpar) && (genmodel != kModelIS || gamma_G < gamma);
}

// Why a chain cannot resume from these rates; empty when it can.
inline std::string rates_support_problem(const double *params, int genmodel) {
    if (rates_in_support(params, genmodel)) return std::string();
    char buf[320];
    std::snprintf(buf, sizeof buf,
                  "the rates to resume from (beta %g, gamma %g, gamma_G %g, tpar %g) are outside "
                  "the exact kernel's support: beta > 0, gamma and gamma_G in (0, 1), %s.",
                  params[kBeta], params[kGamma], params[kGammaG], params[kTpar],
                  genmodel == kModelTD   ? "tpar > 0 and gamma_G < gamma * tpar < 1"
                  : genmodel == kModelIS ? "tpar in (0, 1) and gamma_G < gamma"
                                         : "tpar in (0, 1)");
    return buf;
}

}  // namespace velquor

#endif
