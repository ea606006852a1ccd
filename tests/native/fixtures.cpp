#include "fixtures.h"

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
