// How the exact kernel's run updates the four rates (beta, gamma, gamma_G,
// tpar), and what the updates learn in the warm-up: the settings and the
// learning the run state carries.
#ifndef VELQUOR_STATE_RATE_SETTINGS_H
#define VELQUOR_STATE_RATE_SETTINGS_H

namespace velquor {

enum class RateUpdate { RandomWalk = 0, Slice = 1 };

// Positions in the caller's settings vector.
enum SamplerSetting {
    kSetMethod = 0,      // 0 random walk with tuned step sizes, 1 slice sampling
    kSetSweeps = 1,      // slice updates of every rate per iteration
    kSetWarmup = 2,      // iterations 1..warmup adapt the slice widths
    kSetPairCoords = 3,  // 1: under TD, gamma and tpar move as (gamma, gamma * tpar)
    kSetStartWidth = 4,  // starting slice width on the log scale
    kSetTemperature = 5, // power of the observation terms in the target, in [0, 1]
    kNumSamplerSettings = 6
};

struct SamplerSettings {
    RateUpdate method = RateUpdate::RandomWalk;
    int sweeps = 1;
    int warmup = 0;
    bool pair_coords = true;
    double start_width = 1.0;
    // The target is the network's law and the priors times the observation
    // terms (tests, sequence pairs) to this power: 1 is the posterior, 0 a
    // law known without the data, between them the rungs of a path from
    // one to the other.
    double temperature = 1.0;
};

// The random-walk updates of network_mcmc: what a run gets without a
// settings vector.
inline SamplerSettings walk_settings() { return SamplerSettings{}; }

// The slice updates' four coordinates: log beta, log gamma, log gamma_G and
// log tpar, or log(gamma * tpar) in place of log tpar in the pair
// coordinates.  Their widths follow the mean size of the moves made in the
// warm-up, and stay fixed afterwards, so the kept chain is one kernel.
constexpr int kNumRateCoords = 4;
struct SliceAdaptation {
    double moved[kNumRateCoords] = {0, 0, 0, 0};  // sum of |move| over the warm-up
    double moves = 0;                             // updates of each coordinate so far
};

// The carried form: moved[0..3], moves.
constexpr int kNumAdaptation = kNumRateCoords + 1;

}  // namespace velquor

#endif
