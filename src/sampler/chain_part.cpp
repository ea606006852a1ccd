// The entry of one part of a chain: R runs a chain in parts to extend it
// later from where it stopped, and a chain run in parts equals one run of
// the whole length draw for draw.
#include "host/host.h"
#include "proposal/exact/exact_kernel.h"
#include "proposal/reference/reference_kernel.h"
#include "sampler/entry_args.h"
#include "sampler/run.h"
#include "velquor.h"

#define VELQUOR_PARAM(type, name, mode) type *name,
#define VELQUOR_NAME(type, name, mode) name,

extern "C" void velquor_chain_part(VELQUOR_ENTRY_ARGS(VELQUOR_PARAM, VELQUOR_PARAM) int *kernel,
                                   int *first_iter, double *params, int *added, int *counts,
                                   int *n_accept, int *context, double *sampler,
                                   double *adapted) {
    // The reference kernel keeps its own updates whatever the settings say.
    const bool exact = *kernel == 1;
    // A chain hands its diagnostics to R once, counted: a ward can print the
    // same line millions of times an iteration.  run_entry stops the count.
    host::count_diagnostics(true);
    velquor::ChainCarry carry{*first_iter, params, added, counts, n_accept, context, adapted};
    velquor::run_entry(velquor::EntryArgs{VELQUOR_ENTRY_ARGS(VELQUOR_NAME, VELQUOR_NAME)},
                       exact ? velquor::exact_kernel() : velquor::reference_kernel(), &carry,
                       exact ? sampler : nullptr);
}
