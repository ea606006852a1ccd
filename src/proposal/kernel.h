// An augmentation kernel: how a step proposes a new state of the augmented
// data, and which states it runs on.  The entry point chooses the kernel
// once for the whole run; the step (sampler/augmentation_step) draws the
// kind, asks the kernel for the proposal, then judges it the same way for
// every kernel.
//
// A kernel keeps each move family's proposal beside its ratio: the function
// that draws a family's proposal also works out its log proposal ratio.
#ifndef VELQUOR_PROPOSAL_KERNEL_H
#define VELQUOR_PROPOSAL_KERNEL_H

#include <string>

#include "proposal/common/choices.h"
#include "proposal/common/proposals.h"
#include "state/run_state.h"
#include "state/study.h"

namespace velquor {

class Kernel {
public:
    virtual ~Kernel() = default;

    virtual const char *name() const = 0;

    // Why a run cannot start from the study's starting network; empty when
    // it can.  Prints nothing and draws nothing.
    virtual std::string check_start(const Study &study) const = 0;

    // Readies a start that check_start accepted: marks `added` (removable)
    // the colonisations the kernel may take away, with the start's counters
    // to match.  By default only the kernel's own additions are removable.
    virtual void prepare_start(Study &) const {}

    // Does a step offer additions and removals, and so draw its kind?
    virtual bool offers_additions(const RunSettings &st) const = 0;

    // The proposal of the drawn kind: s.prop rewritten (its touched
    // positions marked), its groups repaired, its counters and ratio.
    virtual Proposal propose(RunState &s, Kind drawn) const = 0;

    // What the kernel's target adds to the log-likelihood, proposed state
    // less current state, for the acceptance test; 0 for a kernel whose
    // target is the likelihood alone.
    virtual double log_weight_change(RunState &s) const = 0;

    // The kernel's target may weigh the current state by tpar raised to
    // this power beyond the likelihood (0: not at all); the updates of tpar
    // add its logarithm.
    virtual double tpar_power(RunState &s) const = 0;

    // The weight of a move among the kinds a step draws, against 1 for an
    // addition and 1 for a removal (proposal/common/choices.h).
    virtual double move_weight() const = 0;

    // Does the kernel's target keep the rates in their support
    // (sampler/rate_support.h)?  Its random walks then reject proposals
    // outside, and a chain resumed from rates outside is refused.
    virtual bool keeps_rates_in_support() const = 0;

    // Does a step whose proposal equals the current state end there, with
    // no evaluation and no acceptance draw?  The state stays whatever that
    // draw would say; a kernel whose draws are fixed makes it all the same.
    virtual bool skips_unchanged_proposals() const = 0;

    // Every how many augmentation steps of an iteration p, z and beta are
    // updated again, in runs whose rates are slice-sampled
    // (sampler/rates_between_steps.h); 0: only once per iteration, before
    // the steps.
    virtual int steps_between_rate_updates() const = 0;

    // The first way the current state breaks a rule this kernel keeps on
    // every state it visits; empty when none.  For the check mode.
    virtual std::string check_state(const RunState &s) const = 0;
};

const Kernel &reference_kernel();
const Kernel &exact_kernel();

}  // namespace velquor

#endif
