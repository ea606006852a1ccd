#include "likelihood/population_profile.h"

#include <algorithm>
#include <cstddef>

namespace velquor {

namespace {

// Larger windows only come from corrupt days; they are evaluated literally.
constexpr long long kMaxWindowDays = 1LL << 22;

}  // namespace

PopulationProfile::PopulationProfile(const augrec *arr, int n, int span)
    : n_(std::max(n, 0)) {
    long long lo = 1, hi = span;
    for (int i = 0; i < n_; ++i) {
        lo = std::min<long long>(lo, arr[i].adm);
        hi = std::max<long long>(hi, std::max(arr[i].adm, arr[i].dis));
    }
    if (hi - lo + 1 > kMaxWindowDays) return;
    lo_ = static_cast<int>(lo);
    hi_ = static_cast<int>(hi);
    holdable_ = true;
    const std::size_t days = static_cast<std::size_t>(hi - lo + 1);
    delta_.assign(days + 1, 0);
    prefix_.assign(days + 1, 0);
}

bool PopulationProfile::count(const augrec *arr) {
    if (!holdable_) return false;
    std::fill(delta_.begin(), delta_.end(), 0);
    for (int i = 0; i < n_; ++i) {
        const augrec &r = arr[i];
        if (r.adm < lo_ || r.adm > hi_ || r.dis > hi_) return false;
        if (r.coltime == 0) continue;
        // Counted from coltime (importation) or the day after, through dis.
        const long long first = r.imported == 1 ? r.coltime : r.coltime + 1LL;
        if (first > r.dis) continue;
        if (first < lo_) return false;
        ++delta_[static_cast<std::size_t>(first - lo_)];
        --delta_[static_cast<std::size_t>(r.dis - lo_ + 1)];
    }
    int running = 0;
    for (std::size_t x = 0; x + 1 < delta_.size(); ++x) {
        running += delta_[x];
        delta_[x] = running;
        prefix_[x + 1] = prefix_[x] + running;
    }
    return true;
}

int PopulationProfile::population(int day) const {
    if (day < lo_ || day > hi_) return 0;
    return delta_[static_cast<std::size_t>(day - lo_)];
}

long long PopulationProfile::population_sum(int first, int last) const {
    last = std::min(last, hi_);
    if (last < first) return 0;
    return prefix_[static_cast<std::size_t>(last - lo_ + 1)] -
           prefix_[static_cast<std::size_t>(first - lo_)];
}

}  // namespace velquor
