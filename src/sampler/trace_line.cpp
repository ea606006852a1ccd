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

// "00" to "99", two digits at a time.
struct DigitPairs {
    char text[200];
    DigitPairs() {
        for (int v = 0; v < 100; ++v) {
            text[2 * v] = static_cast<char>('0' + v / 10);
            text[2 * v + 1] = static_cast<char>('0' + v % 10);
        }
    }
};
const DigitPairs kDigitPairs;

int decimal_digits(unsigned u) {
    int len = 1;
    for (unsigned limit = 10; u >= limit && len < 10; limit *= 10) ++len;
    return len;
}

// What "%d" writes, for more than one digit or a sign: written from its
// end, two digits at a time, with no call per number.
char *put_longer_int(char *at, int v) {
    unsigned u = static_cast<unsigned>(v);
    if (v < 0) {
        *at++ = '-';
        u = 0u - u;
    }
    char *const end = at + decimal_digits(u);
    char *p = end;
    while (u >= 100) {
        const unsigned pair = u % 100;
        u /= 100;
        p -= 2;
        p[0] = kDigitPairs.text[2 * pair];
        p[1] = kDigitPairs.text[2 * pair + 1];
    }
    if (u >= 10) {
        p[-2] = kDigitPairs.text[2 * u];
        p[-1] = kDigitPairs.text[2 * u + 1];
    } else {
        p[-1] = static_cast<char>('0' + u);
    }
    return end;
}

// What "%d" writes.  Most fields of a line are one digit (the 0 of every
// patient not colonised).
inline char *put_int(char *at, int v) {
    if (static_cast<unsigned>(v) < 10) {
        *at = static_cast<char>('0' + v);
        return at + 1;
    }
    return put_longer_int(at, v);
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

size_t format_days_line(std::vector<char> &line, const augrec *arr, int n) {
    const size_t room = static_cast<size_t>(std::max(n, 0)) * kIntRoom + 1;
    if (line.size() < room) line.resize(room);
    char *const begin = line.data();
    char *at = begin;
    for (int i = 0; i < n; ++i) {
        if (i > 0) *at++ = '\t';
        at = put_int(at, arr[i].coltime);
    }
    *at++ = '\n';
    return static_cast<size_t>(at - begin);
}

}  // namespace velquor
