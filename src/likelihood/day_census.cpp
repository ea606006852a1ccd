#include "likelihood/day_census.h"

#include <algorithm>

namespace velquor {

DayCensus::DayCensus(const augrec *arr, int n, int span) {
    n = std::max(n, 0);
    long long lo = 1, hi = span;
    for (int i = 0; i < n; ++i) {
        lo = std::min<long long>(lo, arr[i].adm);
        hi = std::max<long long>(hi, std::max(arr[i].adm, arr[i].dis));
    }
    histogram_.assign(static_cast<std::size_t>(n) + 2, 0);
    if (hi - lo + 1 > kMaxWindowDays) return;
    holdable_ = true;
    lo_ = static_cast<int>(lo);
    hi_ = static_cast<int>(hi);
    const std::size_t days = static_cast<std::size_t>(hi - lo + 1);
    population_.assign(days, 0);
    at_risk_.assign(days, 0);
    acquired_on_.assign(days, 0);
    for (int i = 0; i < n; ++i) add(arr[i]);
}

void DayCensus::add(const augrec &r) { change(r, +1); }
void DayCensus::remove(const augrec &r) { change(r, -1); }

// Every write keeps exposure = sum over days of population x at_risk and the
// histogram in step with the populations, so the order of the parts does
// not matter.
void DayCensus::change(const augrec &r, int delta) {
    if (!holdable_) return;
    if (r.coltime != 0) {
        // In the population from coltime (importation) or the day after.
        const long long first = r.imported == 1 ? r.coltime : r.coltime + 1LL;
        if (first <= r.dis) {
            if (first < lo_)
                outside_ += delta;
            else
                colonise(first, r.dis, delta);
        }
    }
    if (r.imported != 0) return;
    if (r.source != 0) {
        const long long t = r.coltime;
        if (t > r.adm) expose(r.adm, std::min<long long>(t - 1, hi_), delta);
        acquire(t, delta);
    } else if (r.dis >= r.adm) {
        expose(r.adm, r.dis, delta);
    }
}

void DayCensus::colonise(long long first, long long last, int delta) {
    for (long long d = first; d <= last; ++d) {
        int &pop = at(population_, d);
        const int acquired = at(acquired_on_, d);
        if (acquired != 0) {
            cells_.add(histogram_[static_cast<std::size_t>(pop)], -acquired);
            cells_.add(histogram_[static_cast<std::size_t>(pop + delta)], acquired);
        }
        cells_.add(pop, delta);
        bound_ = std::max(bound_, pop);
        exposure_ += static_cast<long long>(delta) * at(at_risk_, d);
    }
}

void DayCensus::expose(long long first, long long last, int delta) {
    for (long long d = first; d <= last; ++d) {
        cells_.add(at(at_risk_, d), delta);
        exposure_ += static_cast<long long>(delta) * at(population_, d);
    }
}

void DayCensus::acquire(long long day, int delta) {
    if (!in_window(day)) {
        cells_.add(histogram_[0], delta);
        return;
    }
    cells_.add(histogram_[static_cast<std::size_t>(at(population_, day))], delta);
    cells_.add(at(acquired_on_, day), delta);
}

int DayCensus::population(int day) const {
    if (!in_window(day)) return 0;
    return population_[static_cast<std::size_t>(day - lo_)];
}

void DayCensus::open() {
    saved_exposure_ = exposure_;
    saved_outside_ = outside_;
    cells_.open();
}

void DayCensus::keep() { cells_.keep(); }

void DayCensus::undo() {
    cells_.undo();
    exposure_ = saved_exposure_;
    outside_ = saved_outside_;
}

DayCensus::Counts DayCensus::counts() const {
    Counts c{population_, histogram_, exposure_, outside_};
    return c;
}

}  // namespace velquor
