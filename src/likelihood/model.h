// The model's numbering, shared by every layer that reads a parameter vector
// or branches on the genetic model: the likelihood, the proposal ratios and
// the sampler.
#ifndef VELQUOR_LIKELIHOOD_MODEL_H
#define VELQUOR_LIKELIHOOD_MODEL_H

namespace velquor {

// Genetic models (any other number: no genetic term).
constexpr int kModelIS = 1;
constexpr int kModelTD = 2;

inline bool has_genetic_term(int genmodel) {
    return genmodel == kModelIS || genmodel == kModelTD;
}

// Positions in a parameter vector.
enum Param { kP = 0, kZ = 1, kBeta = 2, kGamma = 3, kGammaG = 4, kTpar = 5, kNumParams = 6 };

}  // namespace velquor

#endif
