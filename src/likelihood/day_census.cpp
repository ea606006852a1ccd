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

DayCensus::Parts DayCensus::parts(const augrec &r) const {
    Parts p;
    if (r.coltime != 0) {
        // In the population from coltime (importation) or the day after.
        const long long first = r.imported == 1 ? r.coltime : r.coltime + 1LL;
        if (first <= r.dis) {
            if (first < lo_) {
                p.outside = true;
            } else {
                p.colonised_first = first;
                p.colonised_last = r.dis;
            }
        }
    }
    if (r.imported != 0) return p;
    if (r.source != 0) {
        const long long t = r.coltime;
        if (t > r.adm) {
            p.exposed_first = r.adm;
            p.exposed_last = std::min<long long>(t - 1, hi_);
        }
        p.acquires = true;
        p.acquired = t;
    } else if (r.dis >= r.adm) {
        p.exposed_first = r.adm;
        p.exposed_last = r.dis;
    }
    return p;
}

// Every write keeps exposure = sum over days of population x at_risk and the
// histogram in step with the populations, so the order of the parts does
// not matter.
void DayCensus::change(const augrec &r, int delta) {
    if (!holdable_) return;
    const Parts p = parts(r);
    if (p.outside) outside_ += delta;
    colonise(p.colonised_first, p.colonised_last, delta);
    expose(p.exposed_first, p.exposed_last, delta);
    if (p.acquires) acquire(p.acquired, delta);
}

namespace {

// The days of [first, last] outside [other_first, other_last], as at most
// two runs (an empty range has first > last).
template <class F>
void each_run_outside(long long first, long long last, long long other_first, long long other_last,
                      F &&run) {
    if (first > last) return;
    if (other_first > other_last) {
        run(first, last);
        return;
    }
    if (first < other_first) run(first, std::min(last, other_first - 1));
    if (last > other_last) run(std::max(first, other_last + 1), last);
}

}  // namespace

// The same writes as remove(old) then add(now) on the days that differ; the
// days both count are left as they are, which ends in the same counts.
void DayCensus::replace(const augrec &old, const augrec &now) {
    if (!holdable_ || counts_alike(old, now)) return;
    const Parts a = parts(old), b = parts(now);
    if (a.acquires) acquire(a.acquired, -1);
    outside_ += static_cast<int>(b.outside) - static_cast<int>(a.outside);
    each_run_outside(a.colonised_first, a.colonised_last, b.colonised_first, b.colonised_last,
                     [&](long long f, long long l) { colonise(f, l, -1); });
    each_run_outside(b.colonised_first, b.colonised_last, a.colonised_first, a.colonised_last,
                     [&](long long f, long long l) { colonise(f, l, +1); });
    each_run_outside(a.exposed_first, a.exposed_last, b.exposed_first, b.exposed_last,
                     [&](long long f, long long l) { expose(f, l, -1); });
    each_run_outside(b.exposed_first, b.exposed_last, a.exposed_first, a.exposed_last,
                     [&](long long f, long long l) { expose(f, l, +1); });
    if (b.acquires) acquire(b.acquired, +1);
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
