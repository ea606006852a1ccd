// Sentinels and limits of the network queries.
#ifndef VELQUOR_WARD_CONSTANTS_H
#define VELQUOR_WARD_CONSTANTS_H

namespace velquor {

// The day that stands for none: later than any study day.
constexpr int kNoDay = 99999;

// offspringlimit's answer for a patient that colonised nobody.
constexpr int kNoOffspring = kNoDay;

// Record visits allowed to one directdescendant walk; it is what stops a
// cycle in the chain of sources.
constexpr int kDescentVisitBudget = 10001;

}  // namespace velquor

#endif
