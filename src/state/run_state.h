// Everything one run owns from set-up to teardown: the state the kernels
// propose on and the driver updates, beneath both.
#ifndef VELQUOR_STATE_RUN_STATE_H
#define VELQUOR_STATE_RUN_STATE_H

#include <memory>
#include <vector>

#include "likelihood/evaluator.h"
#include "likelihood/model.h"
#include "state/rate_settings.h"
#include "state/study.h"
#include "velquor.h"

namespace velquor {

class Kernel;

// What a kernel keeps for one run beyond the state (Kernel::state_of).
class KernelState {
public:
    virtual ~KernelState() = default;
};

// The caller's settings, read through the run.
struct RunSettings {
    int genmodel;
    int n_iter;
    int n_aug;
    double *stepsd;       // caller-owned, tuned in place
    const double *prior;  // eight hyperparameters
    double print_exp;
    int augmode;
    int dot_period;
    int report_period;
    const Kernel *kernel;  // chosen by the entry point, for the whole run
    SamplerSettings sampler;  // how the rates are updated
};

struct RunState {
    RunSettings settings;
    Study study;
    StudyData data;
    std::vector<int> distance;  // working copy
    std::vector<augrec> cur;    // accepted state
    std::vector<augrec> prop;   // proposed state
    double params[kNumParams];
    double params_prop[kNumParams];
    Counters counts;
    double ll_cur = 0.0;
    int n_accept[4] = {0, 0, 0, 0};
    SliceAdaptation adapt;  // what the slice updates learnt in the warm-up
    double lpr = 0.0;
    int iter = 1;
    int check_level = 0;  // see sampler/check_mode.h
    std::unique_ptr<Evaluator> eval;
    // Everything the proposals ask of cur and prop, through one object.
    const StateQueries &queries() const { return eval->queries(); }
    // The kernel's own, made by the kernel on its first use.
    std::unique_ptr<KernelState> kernel_state;

    // Positions of prop that may differ from cur during a step.
    std::vector<int> touched;
    std::vector<char> is_touched;

    void touch(int pos) {
        if (!is_touched[pos]) {
            is_touched[pos] = 1;
            touched.push_back(pos);
        }
    }
};

}  // namespace velquor

#endif
