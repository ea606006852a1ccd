// A second, plain reading of the trace rules (split on tabs, strtod and a
// pattern of digits per field), against which the fast reader is checked by
// the native tests and the fuzzer.
#ifndef VELQUOR_TESTS_TRACE_REFERENCE_H
#define VELQUOR_TESTS_TRACE_REFERENCE_H

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/trace_reader.h"

namespace traceref {

struct Read {
    long long result = 0;  // as parse_trace: 0, the first bad line, or -1
    std::vector<double> draws;  // kept rows, row by row
    std::vector<int> sources, groups;
    std::vector<int> days;  // a days file's
};

inline bool number_field(const std::string &f, double &out) {
    if (f.empty() || std::isspace(static_cast<unsigned char>(f[0]))) return false;
    char *stop = nullptr;
    out = std::strtod(f.c_str(), &stop);
    return stop == f.c_str() + f.size();
}

inline bool whole_field(const std::string &f, int &out) {
    size_t i = f.size() > 0 && (f[0] == '-' || f[0] == '+') ? 1 : 0;
    const size_t digits = f.size() - i;
    if (digits == 0 || digits > 10) return false;
    long long v = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return false;
        v = 10 * v + (f[i] - '0');
    }
    if (f[0] == '-') v = -v;
    if (v > INT_MAX || v <= INT_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

inline Read read(const std::string &text, long long lines, const velquor::TraceSelection &keep) {
    Read r;
    const size_t n = static_cast<size_t>(keep.patients);
    size_t pos = 0;
    for (long long line = 1; line <= lines; ++line) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            r.result = -1;
            return r;
        }
        std::vector<std::string> fields;
        for (size_t start = pos;;) {
            const size_t tab = text.find('\t', start);
            if (tab == std::string::npos || tab > nl) {
                fields.push_back(text.substr(start, nl - start));
                break;
            }
            fields.push_back(text.substr(start, tab - start));
            start = tab + 1;
        }
        pos = nl + 1;
        std::vector<double> lead(static_cast<size_t>(keep.leading()));
        std::vector<int> whole(static_cast<size_t>(keep.per_patient()) * n);
        // An empty line is one empty field, or none at all for a days
        // file of no patient.
        if (keep.days && n == 0 && fields.size() == 1 && fields[0].empty()) fields.clear();
        bool sound = fields.size() == lead.size() + whole.size();
        for (size_t f = 0; sound && f < fields.size(); ++f)
            sound = f < lead.size() ? number_field(fields[f], lead[f])
                                    : whole_field(fields[f], whole[f - lead.size()]);
        if (!sound) {
            r.result = line;
            return r;
        }
        const long long after = line - keep.burnin;
        if (after >= 1 && (after - 1) % keep.thin == 0 && keep.days) {
            r.days.insert(r.days.end(), whole.begin(), whole.end());
        } else if (after >= 1 && (after - 1) % keep.thin == 0) {
            r.draws.insert(r.draws.end(), lead.begin(), lead.end());
            r.sources.insert(r.sources.end(), whole.begin(), whole.begin() + static_cast<long>(n));
            r.groups.insert(r.groups.end(), whole.begin() + static_cast<long>(n), whole.end());
        }
    }
    return r;
}

// The fast reader's columns turned row by row, as `read` gives them.
struct Columns {
    std::vector<double> draws;
    std::vector<int> sources, groups, days;
    long long rows = 0;
    velquor::TraceColumns out() {
        return {draws.data(), sources.data(), groups.data(), rows, days.data()};
    }
    // A days file's columns when `is_days`.
    Columns(long long rows_, int patients, bool is_days = false)
        : draws(is_days ? 0 : static_cast<size_t>(rows_) * velquor::kTraceLeadingFields),
          sources(is_days ? 0 : static_cast<size_t>(rows_) * static_cast<size_t>(patients)),
          groups(sources.size()),
          days(is_days ? static_cast<size_t>(rows_) * static_cast<size_t>(patients) : 0),
          rows(rows_) {}
    template <class T>
    static std::vector<T> by_rows(const std::vector<T> &m, long long rows) {
        std::vector<T> t(m.size());
        const size_t cols = rows ? m.size() / static_cast<size_t>(rows) : 0;
        for (size_t r = 0; r < static_cast<size_t>(rows); ++r)
            for (size_t c = 0; c < cols; ++c) t[r * cols + c] = m[c * static_cast<size_t>(rows) + r];
        return t;
    }
};

}  // namespace traceref

#endif
