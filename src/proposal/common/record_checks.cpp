/*
 * Compares each record with the same patient at the start and returns a message for the first rule
 * broken, or an empty string. Identity is tested first, then records without a colonisation, which
 * stop there, so the later rules can assume a colonised record.
 */
#include "proposal/common/record_checks.h"

#include <cstdio>

#include "ward/pid_index.h"

namespace velquor {
namespace {

// The rule is a printf format taking up to three ints; arguments it does not use are ignored.
std::string breaks(int i, const augrec &r, const char *rule, int a = 0, int b = 0, int c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, rule, a, b, c);
    char head[64];
    std::snprintf(head, sizeof head, "record %d (pid %d) ", i + 1, r.pid);
    return head + std::string(text);
}

}  // namespace

std::string check_record_forms(const augrec *arr, const Study &study) {
    const int n = study.num_patients;
    // Built from the start, so a changed pid in arr cannot vouch for a source or group.
    const PidIndex pids(study.start.data(), n);
    for (int i = 0; i < n; ++i) {
        const augrec &r = arr[i];
        const augrec &s = study.start[i];
        if (r.pid != s.pid || r.adm != s.adm || r.dis != s.dis)
            return breaks(i, r, "is not the patient of the start (pid, adm or dis changed).");
        const bool started_colonised = s.coltime != 0;
        // A colonisation of the start that the kernel may remove is marked
        // added there, and stays marked while it lasts.
        const bool kept = started_colonised && s.added == 0;
        if (r.coltime == 0) {
            if (r.source != 0 || r.group != 0 || r.imported != 0 || r.added != 0)
                return breaks(i, r, "is not colonised but has a source, a group or a flag.");
            if (kept) return breaks(i, r, "was colonised at the start but no longer is.");
            continue;
        }
        if (r.coltime < r.adm || r.coltime > r.dis)
            return breaks(i, r, "is colonised on day %d, outside its stay (days %d to %d).",
                          r.coltime, r.adm, r.dis);
        // Unequal truth values catch both directions: for pid 3, imported 1 with source 5, and
        // imported 0 with source 3.
        if ((r.source == r.pid) != (r.imported == 1))
            return breaks(i, r, "is marked an importation without being its own source, or the "
                                "reverse.");
        if (r.imported == 1 && r.coltime != r.adm)
            return breaks(i, r, "is an importation colonised on day %d, not on admission (day %d).",
                          r.coltime, r.adm);
        if (pids.first_position(r.source) < 0)
            return breaks(i, r, "has source %d, which names no patient.", r.source);
        if (pids.first_position(r.group) < 0)
            return breaks(i, r, "is in group %d, which names no patient.", r.group);
        // Of the three tests on the added mark, one applies to each kind of start: kept, not
        // colonised, or removable.
        if (kept && r.added != 0)
            return breaks(i, r, "was colonised at the start but is marked added.");
        if (!started_colonised && r.added != 1)
            return breaks(i, r, "was not colonised at the start but is not marked added.");
        if (started_colonised && !kept && r.added != 1)
            return breaks(i, r, "was removable at the start but is not marked added.");
    }
    return std::string();
}

}  // namespace velquor
