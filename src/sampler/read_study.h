// The study of a run from the entry's checked vectors.
#ifndef VELQUOR_SAMPLER_READ_STUDY_H
#define VELQUOR_SAMPLER_READ_STUDY_H

#include "sampler/entry_args.h"
#include "state/study.h"

namespace velquor {

// Reads checked arguments.  Prints nothing and draws nothing.
Study read_study(const EntryArgs &a);

}  // namespace velquor

#endif
