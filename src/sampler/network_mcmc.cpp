// The entry points R calls through .C, one per augmentation kernel: the
// kernel is chosen here, once, for the whole run.
#include "proposal/exact/exact_kernel.h"
#include "proposal/reference/reference_kernel.h"
#include "sampler/entry_args.h"
#include "sampler/run.h"
#include "velquor.h"

#define VELQUOR_PARAM(type, name, mode) type *name,
#define VELQUOR_LAST_PARAM(type, name, mode) type *name
#define VELQUOR_NAME(type, name, mode) name,
#define VELQUOR_ARGS velquor::EntryArgs{VELQUOR_ENTRY_ARGS(VELQUOR_NAME, VELQUOR_NAME)}

extern "C" void network_mcmc(VELQUOR_ENTRY_ARGS(VELQUOR_PARAM, VELQUOR_LAST_PARAM)) {
    velquor::run_entry(VELQUOR_ARGS, velquor::reference_kernel());
}

extern "C" void network_mcmc_exact(VELQUOR_ENTRY_ARGS(VELQUOR_PARAM, VELQUOR_PARAM)
                                       double *sampler) {
    velquor::run_entry(VELQUOR_ARGS, velquor::exact_kernel(), nullptr, sampler);
}
