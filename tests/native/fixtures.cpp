#include "fixtures.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

using std::size_t;

namespace fx {

augrec importation(int pid, int adm, int dis, int group) {
    return augrec{adm, dis, pid, group < 0 ? pid : group, 1, adm, pid, 0};
}

augrec acquisition(int pid, int adm, int dis, int coltime, int source, int group) {
    return augrec{adm, dis, source, group, 0, coltime, pid, 0};
}

// The weight of the labels, written out: a member of group G takes k_G / O
// of its O earlier importations (with the proposals' 0.6 and 0.4 when no
// genetic term weighs founders and members).  Under IS an importation with
// no earlier one founds its group with certainty, so the factor tpar the
// group term gave it is taken away.
double log_label_weight(const std::vector<augrec> &arr, int genmodel, double tpar) {
    if (genmodel == 2) return 0;
    double sum = 0;
    for (const augrec &h : arr) {
        if (h.imported != 1) continue;
        int earlier = 0, carrying = 0;
        for (const augrec &j : arr)
            if (j.imported == 1 && j.adm < h.adm) {
                ++earlier;
                carrying += j.group == h.group;
            }
        bool own = h.group == h.pid;
        if (genmodel == 1 && earlier == 0) sum -= std::log(tpar);
        if (genmodel == 1)
            sum += own ? 0 : std::log(1.0 * carrying / earlier);
        else
            sum += own ? std::log(earlier == 0 ? 1 : 0.4) : std::log(0.6 * carrying / earlier);
    }
    return sum;
}

augrec uncolonised(int pid, int adm, int dis) {
    return augrec{adm, dis, 0, 0, 0, 0, pid, 0};
}

void set_context(int n, int span, int nseq) {
    num_patients = n;
    studyspan = span;
    num_sequences = nseq;
}

std::vector<int> results_for(const std::vector<augrec> &arr, int span, int fill) {
    std::vector<int> m(arr.size() * (span + 1), fill);
    for (size_t r = 0; r < arr.size(); ++r) m[r * (span + 1)] = arr[r].pid;
    return m;
}

void set_result(std::vector<int> &m, int span, int row, int day, int value) {
    m[static_cast<size_t>(row) * (span + 1) + day] = value;
}

bool same(const augrec &a, const augrec &b) {
    return a.adm == b.adm && a.dis == b.dis && a.source == b.source && a.group == b.group &&
           a.imported == b.imported && a.coltime == b.coltime && a.pid == b.pid &&
           a.added == b.added;
}

std::string show(const augrec &r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "{adm %d dis %d src %d grp %d imp %d col %d pid %d add %d}",
                  r.adm, r.dis, r.source, r.group, r.imported, r.coltime, r.pid, r.added);
    return buf;
}

}  // namespace fx
