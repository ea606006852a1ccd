#include "sampler/trace_line.h"

#include <cstdio>

namespace velquor {

namespace {

void append_format(std::string &line, const char *format, double x) {
    char buf[512];  // "%.8f" of the largest double has 318 digits
    const int len = std::snprintf(buf, sizeof buf, format, x);
    line.append(buf, static_cast<size_t>(len));
}

// What "%d" writes.
void append_int(std::string &line, int v) {
    char buf[12];
    char *end = buf + sizeof buf, *p = end;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    line.append(p, static_cast<size_t>(end - p));
}

}  // namespace

void format_trace_line(std::string &line, const double *params, int n_imports, int n_acq,
                       int n_groups, double ll, const augrec *arr, int n) {
    line.clear();
    for (int k = 0; k < 6; ++k) append_format(line, "%.8f\t", params[k]);
    append_int(line, n_imports);
    line += '\t';
    append_int(line, n_acq);
    line += '\t';
    append_int(line, n_groups);
    line += '\t';
    append_format(line, "%.6f", ll);
    for (int i = 0; i < n; ++i) {
        line += '\t';
        append_int(line, arr[i].source);
    }
    for (int i = 0; i < n; ++i) {
        line += '\t';
        append_int(line, arr[i].group);
    }
    line += '\n';
}

}  // namespace velquor
