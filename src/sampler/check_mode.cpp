/*
 * Re-checks a run's state between steps and reports the first thing wrong as text. check_state
 * walks a table of functions that share one signature, each returning an empty string on success,
 * and skips those above the requested level. The checks compare the accepted state with the
 * proposed one, with fresh counts, with the kernel's own rules and with the literal evaluation.
 */
#include "sampler/check_mode.h"

#include <cmath>
#include <cstdio>

#include "proposal/kernel.h"

namespace velquor {

int g_check_level = kCheckOff;

namespace {

// A format may use fewer than three numbers, since surplus arguments are ignored; text beyond 255
// characters is cut off.
std::string format(const char *fmt, int a, int b = 0, int c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// Compares field by field, so a field added to augrec goes unchecked until it is named here.
bool same_record(const augrec &a, const augrec &b) {
    return a.adm == b.adm && a.dis == b.dis && a.source == b.source && a.group == b.group &&
           a.imported == b.imported && a.coltime == b.coltime && a.pid == b.pid &&
           a.added == b.added;
}

// Between steps the proposed state is the accepted one, with nothing left
// marked as touched.
std::string arrays_agree(RunState &s) {
    const int n = s.study.num_patients;
    for (int i = 0; i < n; ++i)
        if (!same_record(s.cur[i], s.prop[i]))
            return format("record %d (pid %d) differs between the accepted and the proposed "
                          "state.", i + 1, s.cur[i].pid);
    // Equal arrays are not enough: a leftover mark would carry over into the next step's list of
    // touched records.
    if (!s.touched.empty())
        return format("%d records are still marked as touched.", static_cast<int>(s.touched.size()));
    return std::string();
}

std::string counter_differs(const char *name, int kept, int recount) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "the counter %s is %d, a recount gives %d.", name, kept,
                  recount);
    return buf;
}

// The counters the run carries against a count of the accepted state.
std::string counters_agree(RunState &s) {
    const Counters c = count_records(s.cur.data(), s.study.num_patients);
    if (s.counts.n_imports != c.n_imports)
        return counter_differs("n_imports", s.counts.n_imports, c.n_imports);
    if (s.counts.n_acq != c.n_acq) return counter_differs("n_acq", s.counts.n_acq, c.n_acq);
    if (s.counts.n_added != c.n_added)
        return counter_differs("n_added", s.counts.n_added, c.n_added);
    // The group count is not taken from count_records but from a pass of its own.
    const int groups = tot_groups(s.cur.data());
    if (s.counts.n_groups != groups) return counter_differs("n_groups", s.counts.n_groups, groups);
    return std::string();
}

std::string kernel_rules_hold(RunState &s) { return s.settings.kernel->check_state(s); }

std::string evaluation_agrees(RunState &s) {
    // s.ll_cur is passed along so that the running log-likelihood is checked too, not just the
    // evaluator's inner state.
    return s.eval->check_against_literal(s.params, s.cur.data(), s.counts.n_imports, s.ll_cur);
}

struct Check {
    int level;
    std::string (*run)(RunState &);
};

// The order decides which fault is named when several checks fail; the costlier evaluation comes
// last.
const Check kChecks[] = {
    {kCheckInvariants, arrays_agree},
    {kCheckInvariants, counters_agree},
    {kCheckInvariants, kernel_rules_hold},
    {kCheckEvaluation, evaluation_agrees},
};

}  // namespace

std::string check_state(RunState &s, int level) {
    for (const Check &c : kChecks) {
        // Level 1 skips the evaluation entry, and level 0 skips the whole table.
        if (c.level > level) continue;
        std::string why = c.run(s);
        if (!why.empty()) return why;
    }
    return std::string();
}

}  // namespace velquor
