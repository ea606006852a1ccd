// The integers the transmission term is made of, kept for one state and
// updated record by record: the colonised population of every day, the sum
// over every patient at risk of the populations of the days it was at risk
// (its avoided days), and how many acquisitions were colonised on a day
// with each population size.  A record enters or leaves in O(days of its
// stay); the counts are exact whatever order the records came and went in.
#ifndef VELQUOR_LIKELIHOOD_DAY_CENSUS_H
#define VELQUOR_LIKELIHOOD_DAY_CENSUS_H

#include <cstddef>
#include <vector>

#include "likelihood/undo_log.h"
#include "velquor.h"

namespace velquor {

class DayCensus {
public:
    // Counts the n records of arr; span is the number of study days.  The
    // day window covers the study and every stay, as the literal census
    // would see them.
    DayCensus(const augrec *arr, int n, int span);

    void add(const augrec &r);
    void remove(const augrec &r);
    // remove(old) then add(now), touching only the days whose counts
    // differ between the two: a move of a colonisation day by a few days
    // costs those days, not the stay twice.
    void replace(const augrec &old, const augrec &now);

    // False while a colonised record starts before the window (or the
    // window is too large to hold): the counts then leave it out, and the
    // term is to be taken from the records.
    bool complete() const { return holdable_ && outside_ == 0; }

    // Longest window the counts hold; longer ones only come from corrupt
    // days.
    static constexpr long long kMaxWindowDays = 1LL << 22;

    // col_pop of the counted state.
    int population(int day) const;
    // Sum of the avoided days of every acquisition and every patient never
    // colonised.
    long long exposure() const { return exposure_; }
    // Acquisitions colonised on a day whose population was c; c = 0 also
    // takes those colonised outside the window.
    int acquisitions_at(int c) const { return histogram_[static_cast<std::size_t>(c)]; }
    // No acquisition sits at a larger population.
    int population_bound() const { return bound_; }

    // Writes from open() on are undone by undo() or kept by keep().
    void open();
    void keep();
    void undo();

    // Everything the counts hold that a state determines, for comparing a
    // state kept up to date with one counted afresh.
    struct Counts {
        std::vector<int> population;
        std::vector<int> histogram;
        long long exposure;
        int outside;
        bool operator==(const Counts &o) const {
            return population == o.population && histogram == o.histogram &&
                   exposure == o.exposure && outside == o.outside;
        }
    };
    Counts counts() const;

private:
    bool in_window(long long day) const { return day >= lo_ && day <= hi_; }
    int &at(std::vector<int> &v, long long day) { return v[static_cast<std::size_t>(day - lo_)]; }
    // What one record counts: the days it is in the population (or that it
    // starts before the window), the days it is at risk, its acquisition day.
    struct Parts {
        long long colonised_first = 1, colonised_last = 0;
        bool outside = false;
        long long exposed_first = 1, exposed_last = 0;
        bool acquires = false;
        long long acquired = 0;
    };
    Parts parts(const augrec &r) const;
    // The fields parts() reads are equal: a new group, or another source on
    // the same day, leaves the counts as they are.
    static bool counts_alike(const augrec &a, const augrec &b) {
        return a.coltime == b.coltime && a.imported == b.imported &&
               (a.source != 0) == (b.source != 0) && a.adm == b.adm && a.dis == b.dis;
    }
    void change(const augrec &r, int delta);
    void colonise(long long first, long long last, int delta);
    void expose(long long first, long long last, int delta);
    void acquire(long long day, int delta);

    bool holdable_ = false;
    int lo_ = 1, hi_ = 0;
    std::vector<int> population_;    // per day of the window
    std::vector<int> at_risk_;       // patients counting the day among their avoided days
    std::vector<int> acquired_on_;   // acquisitions colonised on the day
    std::vector<int> histogram_;     // acquisitions by population of their day
    long long exposure_ = 0;
    int outside_ = 0;
    int bound_ = 0;

    UndoLog<int> cells_;
    long long saved_exposure_ = 0;
    int saved_outside_ = 0;
};

}  // namespace velquor

#endif
