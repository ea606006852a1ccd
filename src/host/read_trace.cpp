// The trace reader behind read_trace(): one pass to count the whole lines,
// one to parse them into the matrices R gets.  A line counts only when it
// ends with a newline and holds its 10 + 2 x patients numbers; a last line
// without its newline is left out and reported, any other line that does
// not hold them is reported by number.  R raises the warning or the error
// from what this returns; nothing here can long-jump while the file is
// open or memory of its own is held.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/calls.h"

namespace {

constexpr int kLeadingFields = 10;

struct FileCloser {
    std::FILE *f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

struct Buffer {
    char *data = nullptr;
    size_t size = 0;
    ~Buffer() { std::free(data); }
};

// Whole lines, and whether a last line lacks its newline; false when the
// file cannot be read.
bool count_lines(const char *path, long long &lines, bool &incomplete) {
    FileCloser in{std::fopen(path, "rb")};
    if (!in.f) return false;
    static char chunk[1 << 16];
    lines = 0;
    char last = '\n';
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in.f)) > 0) {
        for (const char *p = chunk, *end = chunk + got;
             (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
             ++p)
            ++lines;
        last = chunk[got - 1];
    }
    incomplete = last != '\n';
    return !std::ferror(in.f);
}

// One field ending at a tab or at the end of the line.
bool parse_int(const char *&p, const char *end, int &out) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    const char *first = p;
    unsigned long long v = 0;
    while (p < end && static_cast<unsigned>(*p - '0') < 10u) v = v * 10 + static_cast<unsigned>(*p++ - '0');
    const long digits = p - first;
    if (digits == 0 || digits > 10) return false;
    const long long value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    if (value > INT_MAX || value <= INT_MIN) return false;  // INT_MIN is R's NA
    out = static_cast<int>(value);
    return true;
}

bool parse_double(const char *&p, const char *end, double &out) {
    char *stop = nullptr;
    errno = 0;
    out = std::strtod(p, &stop);
    if (stop == p || stop > end) return false;
    p = stop;
    return true;
}

bool at_field_end(const char *&p, const char *end, bool last) {
    if (last) return p == end;
    if (p < end && *p == '\t') {
        ++p;
        return true;
    }
    return false;
}

struct Output {
    double *draws;
    int *sources, *groups;
    long long rows;
};

// Lines are parsed into a block held row by row, then copied into the
// column-major matrices a column at a time: writing each field straight
// to its column would touch a cache line per field.
constexpr int kBlockLines = 16;  // 16 ints of a column fill a cache line

struct Block {
    int n = 0;
    std::vector<double> leading;  // kBlockLines x kLeadingFields
    std::vector<int> patients;    // kBlockLines x 2n
    int used = 0;
    long long first_row = 0;

    explicit Block(int patients_) : n(patients_) {
        leading.resize(static_cast<size_t>(kBlockLines) * kLeadingFields);
        patients.resize(static_cast<size_t>(kBlockLines) * 2 * static_cast<size_t>(n));
    }

    void flush(const Output &out) {
        for (int f = 0; f < kLeadingFields; ++f)
            for (int b = 0; b < used; ++b)
                out.draws[first_row + b + out.rows * f] =
                    leading[static_cast<size_t>(b) * kLeadingFields + f];
        // In tiles of a few columns, so that both sides stay in cache.
        const size_t width = 2 * static_cast<size_t>(n);
        constexpr size_t kTile = 16;
        int *to[kTile];
        for (size_t col0 = 0; col0 < width; col0 += kTile) {
            const size_t cols = std::min(kTile, width - col0);
            for (size_t c = 0; c < cols; ++c) {
                const size_t col = col0 + c;
                to[c] = (col < static_cast<size_t>(n)
                             ? out.sources + out.rows * static_cast<long long>(col)
                             : out.groups + out.rows * static_cast<long long>(col - n)) +
                        first_row;
            }
            for (int b = 0; b < used; ++b) {
                const int *from = &patients[static_cast<size_t>(b) * width + col0];
                for (size_t c = 0; c < cols; ++c) to[c][b] = from[c];
            }
        }
        first_row += used;
        used = 0;
    }
};

// The common integer field: an optional minus sign, 1 to 8 digits, then
// the field's end, read eight bytes at a time (the line buffer has room
// past the newline).  Anything else goes to parse_int.
inline bool parse_plain_int(const char *&p, char end_mark, int &out) {
    const char *q = p;
    const bool negative = *q == '-';
    q += negative;
    std::uint64_t x;
    std::memcpy(&x, q, sizeof x);
    const std::uint64_t a = x ^ 0x3030303030303030ULL;  // digits become 0..9
    // A byte is no digit when it is 10 or more; a carry out of such a byte
    // can only mark later bytes, so the first mark is exact.
    const std::uint64_t marks = ((a + 0x7676767676767676ULL) | a) & 0x8080808080808080ULL;
    if (marks == 0) return false;
    const int len = __builtin_ctzll(marks) / 8;
    if (len == 0 || q[len] != end_mark) return false;
    std::uint64_t v = (a << (8 * (8 - len))) & 0x0F0F0F0F0F0F0F0FULL;  // leading zeros
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    out = negative ? -static_cast<int>(v) : static_cast<int>(v);
    p = q + len + 1;
    return true;
}

// Parses line (len characters, the last its newline) into the block's next
// row when `keep`, or only checks it.
bool parse_line(const char *line, size_t len, bool keep, Block &block) {
    const char *p = line, *end = line + len - 1;  // end: the newline
    const int n = block.n;
    double *lead = block.leading.data() + static_cast<size_t>(block.used) * kLeadingFields;
    int *pat = block.patients.data() + static_cast<size_t>(block.used) * 2 * static_cast<size_t>(n);
    double scratch_lead[kLeadingFields];
    if (!keep) lead = scratch_lead;
    for (int f = 0; f < kLeadingFields; ++f) {
        const bool last = f == kLeadingFields - 1 && n == 0;
        if (!parse_double(p, end, lead[f]) || !at_field_end(p, end, last)) return false;
    }
    const int fields = 2 * n;
    for (int f = 0; f < fields; ++f) {
        const char end_mark = f == fields - 1 ? '\n' : '\t';
        int v;
        if (!parse_plain_int(p, end_mark, v)) {
            if (!parse_int(p, end, v) || !at_field_end(p, end, f == fields - 1)) return false;
        }
        if (keep) pat[f] = v;
    }
    return p == end || p == end + 1;  // the newline reached, or taken by the last field
}

// Parses the first `lines` lines; 0 when all are sound, else the number of
// the first that is not, or -1 when the file cannot be read.
long long parse_lines(const char *path, long long lines, int n, long long burnin, int thin,
                      const Output &out) {
    FileCloser in{std::fopen(path, "rb")};
    if (!in.f) return -1;
    Buffer buf;
    Block block(n);
    for (long long line = 1; line <= lines; ++line) {
        const ssize_t len = getline(&buf.data, &buf.size, in.f);
        if (len <= 0 || buf.data[len - 1] != '\n') return -1;
        if (buf.size < static_cast<size_t>(len) + 16) {
            char *wider = static_cast<char *>(std::realloc(buf.data, static_cast<size_t>(len) + 16));
            if (!wider) throw std::bad_alloc();
            buf.data = wider;
            buf.size = static_cast<size_t>(len) + 16;
        }
        std::memset(buf.data + len, 0, 16);  // what the eight-byte reads see past the newline
        const long long after = line - burnin;  // 1-based after the burn-in
        const bool kept = after >= 1 && (after - 1) % thin == 0;
        if (!parse_line(buf.data, static_cast<size_t>(len), kept, block)) return line;
        if (kept && ++block.used == kBlockLines) block.flush(out);
    }
    block.flush(out);
    return 0;
}

}  // namespace

// file: one string; num_patients, burnin, thin: one integer each (checked
// by the R caller).  Returns list(draws, sources, groups, lines, incomplete,
// bad_line): bad_line 0 when every whole line holds its numbers, -1 when
// the file could not be read through, -2 when memory ran out; lines is the
// number of whole lines.  NULL when the file cannot be read.
extern "C" SEXP velquor_read_trace(SEXP file, SEXP num_patients, SEXP burnin, SEXP thin) {
    const char *path = R_ExpandFileName(Rf_translateChar(STRING_ELT(file, 0)));
    const int n = Rf_asInteger(num_patients);
    const long long skip = Rf_asInteger(burnin);
    const int every = Rf_asInteger(thin);

    long long lines = 0;
    bool incomplete = false;
    if (!count_lines(path, lines, incomplete)) return R_NilValue;
    const long long after = lines > skip ? lines - skip : 0;
    const long long rows = (after + every - 1) / every;

    SEXP draws = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), kLeadingFields));
    SEXP sources = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(rows), n));
    SEXP groups = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(rows), n));
    const Output out{REAL(draws), INTEGER(sources), INTEGER(groups), rows};
    long long bad;
    try {
        bad = parse_lines(path, lines, n, skip, every, out);
    } catch (const std::bad_alloc &) {
        bad = -2;
    }

    const char *names[] = {"draws", "sources", "groups", "lines", "incomplete", "bad_line", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(result, 0, draws);
    SET_VECTOR_ELT(result, 1, sources);
    SET_VECTOR_ELT(result, 2, groups);
    SET_VECTOR_ELT(result, 3, Rf_ScalarReal(static_cast<double>(lines)));
    SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(incomplete));
    SET_VECTOR_ELT(result, 5, Rf_ScalarReal(static_cast<double>(bad)));
    UNPROTECT(4);
    return result;
}
