// Small builders shared by the native tests.
#ifndef VELQUOR_FIXTURES_H
#define VELQUOR_FIXTURES_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "velquor.h"

namespace fx {

augrec importation(int pid, int adm, int dis, int group = -1);
augrec acquisition(int pid, int adm, int dis, int coltime, int source, int group);
augrec uncolonised(int pid, int adm, int dis);

// Sets the study context for an array of n records over span days.
void set_context(int n, int span, int nseq = 0);

// A results matrix with one row per record (in record order), every day
// set to fill; set(m, row, day, value) edits it.
std::vector<int> results_for(const std::vector<augrec> &arr, int span, int fill = -1);
void set_result(std::vector<int> &m, int span, int row, int day, int value);

// The weight of the group labels the exact kernel's target adds, written
// out over the whole array (genmodel as the entries number it).
double log_label_weight(const std::vector<augrec> &arr, int genmodel, double tpar);

// The bound the order of the rates puts on gamma_G, written out: gamma
// under IS (genmodel 1), gamma * tpar under TD (2), none otherwise.
inline double order_bound(int genmodel, double gamma, double tpar) {
    if (genmodel == 1) return gamma;
    if (genmodel == 2) return gamma * tpar;
    return HUGE_VAL;
}

// acc = log(exp(acc) + exp(v)); a term of -inf (or NaN) adds nothing.
inline void add_log(double &acc, double v) {
    if (!std::isfinite(v)) return;
    acc = std::isfinite(acc) ? std::max(acc, v) + std::log1p(std::exp(-std::fabs(acc - v))) : v;
}

// Log weights at increasing points u of a grid of log x, summed below a
// bound: below(x) is the log of the sum over the points with u < log x,
// over every point when x is infinite.
class LogSumsBelow {
public:
    LogSumsBelow(const std::vector<double> &u, const std::vector<double> &logw)
        : u_(u), below_(u.size() + 1, -HUGE_VAL) {
        for (size_t k = 0; k < u.size(); ++k) {
            below_[k + 1] = below_[k];
            add_log(below_[k + 1], logw[k]);
        }
    }
    double below(double x) const {
        if (!std::isfinite(x)) return below_.back();
        return below_[static_cast<size_t>(std::lower_bound(u_.begin(), u_.end(), std::log(x)) -
                                          u_.begin())];
    }

private:
    std::vector<double> u_, below_;
};

// Field by field equality of two records, and a record as text.
bool same(const augrec &a, const augrec &b);
std::string show(const augrec &r);

}  // namespace fx

#endif
