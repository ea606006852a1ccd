#include "proposal/exact/label_weight.h"

#include <algorithm>
#include <cmath>

#include "likelihood/model.h"
#include "proposal/common/choices.h"

namespace velquor {

LabelWeight::LabelWeight(const augrec *arr, int n, int genmodel)
    : genmodel_(genmodel), index_(arr, n), carrying_(n > 0 ? n : 0, 0) {
    for (int j = 0; j < n; ++j) by_adm_.push_back(j);
    std::stable_sort(by_adm_.begin(), by_adm_.end(),
                     [arr](int x, int y) { return arr[x].adm < arr[y].adm; });
}

double LabelWeight::log_weight(const augrec *arr, int *first) {
    if (first) *first = 0;
    if (genmodel_ == kModelTD) return 0.0;
    double sum = 0.0;
    int earlier = 0;  // importations admitted before the current day
    const int n = static_cast<int>(by_adm_.size());
    for (int start = 0; start < n;) {
        // Importations admitted on one day do not count for each other.
        int end = start;
        const int day = arr[by_adm_[start]].adm;
        while (end < n && arr[by_adm_[end]].adm == day) ++end;
        for (int q = start; q < end; ++q) {
            const augrec &r = arr[by_adm_[q]];
            if (r.imported != 1) continue;
            if (first && earlier == 0) *first += 1;
            const bool own = r.group == r.pid;
            const int label = index_.first_position(r.group);
            const int carrying = own || label < 0 ? 0 : carrying_[label];
            if (genmodel_ == kModelIS) {
                if (!own) sum += std::log(static_cast<double>(carrying)) -
                                 std::log(static_cast<double>(earlier));
            } else {
                sum += log_group_draw(own, carrying, earlier);
            }
        }
        for (int q = start; q < end; ++q) {
            const augrec &r = arr[by_adm_[q]];
            if (r.imported != 1) continue;
            const int label = index_.first_position(r.group);
            if (label < 0) continue;
            if (carrying_[label]++ == 0) used_.push_back(label);
            ++earlier;
        }
        start = end;
    }
    for (int label : used_) carrying_[label] = 0;
    used_.clear();
    return sum;
}

}  // namespace velquor
