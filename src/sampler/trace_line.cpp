#include "sampler/trace_line.h"

#include "likelihood/model.h"

#include <algorithm>
#include <cstdio>

namespace velquor {

namespace {

// Room for "%.8f" of the largest double (318 digits) and a tab.
constexpr size_t kDoubleRoom = 330;
// Room for "\t%d" of any int.
constexpr size_t kIntRoom = 12;

char *put_double(char *at, const char *format, double x) {
    return at + std::snprintf(at, kDoubleRoom, format, x);
}

// What "%d" writes.
char *put_int(char *at, int v) {
    char digits[10];
    int k = 0;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *at++ = '-';
    while (k > 0) *at++ = digits[--k];
    return at;
}

}  // namespace

size_t format_trace_line(std::vector<char> &line, const double *params, int n_imports, int n_acq,
                         int n_groups, double ll, const augrec *arr, int n) {
    const size_t room = (kNumParams + 1) * kDoubleRoom + (3 + 2 * static_cast<size_t>(std::max(n, 0))) * kIntRoom + 1;
    if (line.size() < room) line.resize(room);
    char *const begin = line.data();
    char *at = begin;
    for (int k = 0; k < kNumParams; ++k) at = put_double(at, "%.8f\t", params[k]);
    at = put_int(at, n_imports);
    *at++ = '\t';
    at = put_int(at, n_acq);
    *at++ = '\t';
    at = put_int(at, n_groups);
    *at++ = '\t';
    at = put_double(at, "%.6f", ll);
    for (int i = 0; i < n; ++i) {
        *at++ = '\t';
        at = put_int(at, arr[i].source);
    }
    for (int i = 0; i < n; ++i) {
        *at++ = '\t';
        at = put_int(at, arr[i].group);
    }
    *at++ = '\n';
    return static_cast<size_t>(at - begin);
}

}  // namespace velquor
