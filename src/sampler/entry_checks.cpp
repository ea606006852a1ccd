// Inputs that would make a run read outside the caller's vectors or divide
// by zero are refused before anything is printed or drawn.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "sampler/entry_args.h"

namespace velquor {
namespace {

std::string format(const char *fmt, int a, int b = 0, int c = 0, int d = 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

// A period of 10^e truncated to an int, or 0 when it is below 1 or beyond
// the 32-bit range.
int period(double e) {
    double p = std::pow(10.0, e);
    if (!(p >= 1.0) || !(p < 2147483648.0)) return 0;
    return static_cast<int>(p);
}

}  // namespace

std::string check_entry_args(const EntryArgs &a, Periods *periods) {
    const int n = *a.num_patients;
    const int span = *a.studyspan;
    if (n < 0)
        return format("`num_patients` must be 0 or more, not %d.", n);
    if (*a.num_sequences < 0)
        return format("`num_sequences` must be 0 or more, not %d.", *a.num_sequences);
    if (span < 1)
        return format("`studyspan` must be at least 1, not %d.", span);
    for (int i = 0; i < n; ++i) {
        if (a.adm[i] < 1 || a.adm[i] > span)
            return format("`adm` of patient %d (pid %d) is %d, outside the study days 1..%d.",
                          i + 1, a.pid[i], a.adm[i], span);
        if (a.dis[i] < 1 || a.dis[i] > span)
            return format("`dis` of patient %d (pid %d) is %d, outside the study days 1..%d.",
                          i + 1, a.pid[i], a.dis[i], span);
        if (a.adm[i] > a.dis[i])
            return format("patient %d (pid %d) is discharged on day %d, before its admission on day %d.",
                          i + 1, a.pid[i], a.dis[i], a.adm[i]);
        if (a.coltime[i] < 0 || a.coltime[i] > span)
            return format("`coltime` of patient %d (pid %d) is %d, outside 0..%d (0 = not colonised).",
                          i + 1, a.pid[i], a.coltime[i], span);
    }
    const double e = *a.print_exp;
    periods->dot = period(e);
    periods->report = period(e + 1.0);
    if (periods->dot == 0 || periods->report == 0) {
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "`print_exp` (%g) must give console periods 10^print_exp and "
                      "10^(print_exp + 1) between 1 and 2^31 - 1.", e);
        return buf;
    }
    return std::string();
}

}  // namespace velquor
