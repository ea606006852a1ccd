// The colonised population of every day of a run, from one pass over the
// records, with prefix sums for the sums over stays.  The day window covers
// every admission and discharge day of the run and the study days; a state
// whose colonised records reach outside it is left to the literal code.
#ifndef VELQUOR_LIKELIHOOD_POPULATION_PROFILE_H
#define VELQUOR_LIKELIHOOD_POPULATION_PROFILE_H

#include <vector>

#include "velquor.h"

namespace velquor {

class PopulationProfile {
public:
    // arr: n records whose adm and dis are fixed for the run.
    PopulationProfile(const augrec *arr, int n, int span);

    // Counts the colonised population of arr on every day of the window.
    // False when the counts would be incomplete (a record outside the window,
    // or a window too large to hold); the profile is then not to be read.
    bool count(const augrec *arr);

    // col_pop(arr, day) for the array last counted.
    int population(int day) const;

    // avoideddays(arr, first, last) for first within the window.
    long long population_sum(int first, int last) const;

private:
    int n_;
    int lo_ = 1;
    int hi_ = 0;
    bool holdable_ = false;
    std::vector<int> delta_;       // difference array, then day counts
    std::vector<long long> prefix_;  // prefix_[x] = sum of the first x day counts
};

}  // namespace velquor

#endif
