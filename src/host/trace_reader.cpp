#include "host/trace_reader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

namespace velquor {
namespace {

// The field readers look up to this many bytes past a line's newline; the
// line buffer keeps them readable (and zero past the text).
constexpr size_t kReadAhead = 64;

// Lines are read from the file in chunks of about this size (a line longer
// than a chunk grows the buffer), so that memory stays small whatever the
// file's size and a file that shrinks while it is read reads as shorter.
constexpr size_t kChunk = size_t{1} << 22;

struct File {
    std::FILE *f = nullptr;
    explicit File(const char *path) : f(std::fopen(path, "rb")) {}
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    ~File() {
        if (f) std::fclose(f);
    }
};

// Whole lines of a file, one after another, from a buffer refilled in
// chunks.
class LineReader {
public:
    explicit LineReader(std::FILE *f) : f_(f), buf_(kChunk + kReadAhead) {}

    // The next whole line, from its first byte to its newline (*newline);
    // nullptr when no whole line is left.
    const char *next(const char *&newline) {
        for (;;) {
            if (const void *nl = std::memchr(buf_.data() + pos_, '\n', fill_ - pos_)) {
                const char *line = buf_.data() + pos_;
                newline = static_cast<const char *>(nl);
                pos_ = static_cast<size_t>(newline - buf_.data()) + 1;
                return line;
            }
            if (!refill()) return nullptr;
        }
    }

    bool failed() const { return std::ferror(f_) != 0; }

private:
    bool refill() {
        if (eof_) return false;
        const size_t rest = fill_ - pos_;
        std::memmove(buf_.data(), buf_.data() + pos_, rest);
        pos_ = 0;
        fill_ = rest;
        if (buf_.size() - kReadAhead - fill_ < kChunk / 2) buf_.resize(2 * buf_.size());
        const size_t got = std::fread(buf_.data() + fill_, 1, buf_.size() - kReadAhead - fill_, f_);
        if (got == 0) eof_ = true;
        fill_ += got;
        std::memset(buf_.data() + fill_, 0, kReadAhead);
        return got > 0;
    }

    std::FILE *f_;
    std::vector<char> buf_;
    size_t pos_ = 0, fill_ = 0;
    bool eof_ = false;
};

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10u; }

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPower = 22;

// What the sampler writes ("%.8f", "%.6f", "%d"): [-]digits[.digits] up to
// the field's end.  With at most 19 digits and a value of at most 2^53 the
// digits and the power of ten are exact doubles, so their quotient, rounded
// once, is the double nearest the decimal: the one strtod gives.  Any
// other field returns false and goes to strtod.
inline bool parse_plain_decimal(const char *&p, double &out) {
    const char *q = p;
    const bool negative = *q == '-';
    q += negative;
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    for (; is_digit(*q) && digits < 20; ++q, ++digits) m = 10 * m + static_cast<unsigned>(*q - '0');
    if (digits == 0) return false;
    if (*q == '.') {
        ++q;
        for (; is_digit(*q) && digits < 20; ++q, ++digits, ++fraction)
            m = 10 * m + static_cast<unsigned>(*q - '0');
        if (fraction == 0) return false;
    }
    if (digits > 19 || fraction > kMaxExactPower || m > (std::uint64_t{1} << 53)) return false;
    if (*q != '\t' && *q != '\n') return false;
    const double v = static_cast<double>(m) / kPowersOfTen[fraction];
    out = negative ? -v : v;
    p = q;
    return true;
}

// Any number strtod reads (infinities, NaN, exponents), ending by the
// newline.  strtod would skip leading white space, and an empty field with
// it, so a field may not start with any.
inline bool parse_any_double(const char *&p, const char *newline, double &out) {
    if (std::isspace(static_cast<unsigned char>(*p))) return false;
    char *stop = nullptr;
    out = std::strtod(p, &stop);
    if (stop == p || stop > newline) return false;
    p = stop;
    return true;
}

// Eight bytes, the first in the low byte.
inline std::uint64_t load8(const char *p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The high bit of every byte of x that is zero (exact: no borrow between
// bytes).
inline std::uint64_t zero_bytes(std::uint64_t x) {
    const std::uint64_t low7 = ~kHighBits;
    return ~(((x & low7) + low7) | x | low7);
}

// Bit i set when p[i] is a tab, i < 64.
inline std::uint64_t tabs_of(const char *p) {
    std::uint64_t mask = 0;
    for (int w = 0; w < 8; ++w) {
        const std::uint64_t hits = zero_bytes(load8(p + 8 * w) ^ ('\t' * kLowBits));
        // Gathers the eight high bits into one byte (the products do not overlap).
        mask |= (((hits >> 7) * 0x0102040810204080ULL) >> 56) << (8 * w);
    }
    return mask;
}

// A field of 1 to 8 digits after an optional minus sign, its length known,
// read eight bytes at a time: no step waits for the previous field.
inline bool parse_short_int(const char *p, size_t len, int &out) {
    const bool negative = *p == '-';
    p += negative;
    len -= negative;
    if (len == 0 || len > 8) return false;
    const std::uint64_t a = load8(p) ^ ('0' * kLowBits);  // digits become 0..9
    // A byte is no digit when it is 10 or more; a carry out of such a byte
    // can only mark later bytes, so no digit of a field of digits is marked.
    const std::uint64_t marks = ((a + 0x7676767676767676ULL) | a) & kHighBits;
    const std::uint64_t in_field = len == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * len)) - 1;
    if (marks & in_field) return false;
    std::uint64_t v = (a << (8 * (8 - len))) & 0x0F0F0F0F0F0F0F0FULL;  // leading zeros
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    v = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    out = negative ? -static_cast<int>(v) : static_cast<int>(v);
    return true;
}

// Any whole number of an R integer: an optional sign and 1 to 10 digits,
// not NA (INT_MIN); p moves past them.
inline bool parse_any_int(const char *&p, int &out) {
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    const char *first = p;
    long long v = 0;
    for (; is_digit(*p) && p - first <= 10; ++p) v = 10 * v + (*p - '0');
    const long digits = p - first;
    if (digits == 0 || digits > 10) return false;
    if (negative) v = -v;
    if (v > INT_MAX || v <= INT_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

// Runs of fields of one digit each ("0\t0\t...", every patient not
// colonised), the commonest in a trace, read four to a word: whether the
// word at p holds four, and their values in its even bytes.
constexpr std::uint64_t kOddBytes = 0xFF00FF00FF00FF00ULL;

inline bool four_single_digits(std::uint64_t x, std::uint64_t &digits) {
    constexpr std::uint64_t kTabsBetween = 0x0900090009000900ULL;  // '\t' in each odd byte
    constexpr std::uint64_t kZeros = 0x0030003000300030ULL;        // '0' in each even byte
    // A lane of 10 or more gets bit 7 from the sum, or has it already.
    constexpr std::uint64_t kToBit7 = 0x0076007600760076ULL, kBit7 = 0x0080008000800080ULL;
    digits = (x & ~kOddBytes) ^ kZeros;
    return (x & kOddBytes) == kTabsBetween && (((digits + kToBit7) | digits) & kBit7) == 0;
}

inline void put_four(std::uint64_t digits, int *out, size_t stride) {
    for (size_t k = 0; k < 4; ++k) out[k * stride] = static_cast<int>((digits >> (16 * k)) & 0xFF);
}

// The whole number of p[0, len), out of the way of the common field.
__attribute__((noinline)) bool parse_longer_int(const char *p, size_t len, int &out) {
    if (parse_short_int(p, len, out)) return true;
    const char *q = p;
    return parse_any_int(q, out) && q == p + len;
}

// The whole number of p[0, len).  Nearly every field of a trace has 1 to
// 4 digits (patients' row numbers and group ids, mostly the 0 of a patient
// not colonised): they are read four bytes at a time with no branch on
// their length; the rest goes out of the way.
inline bool parse_int_field(const char *p, size_t len, int &out) {
    if (len - 1 < 4) {
        std::uint32_t x;
        std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        x = __builtin_bswap32(x);
#endif
        const std::uint32_t a = x ^ 0x30303030u;  // digits become 0..9
        const std::uint32_t marks = ((a + 0x76767676u) | a) & 0x80808080u;
        const unsigned drop = 8 * (4 - static_cast<unsigned>(len));
        if (((marks << drop) & 0xFFFFFFFFu) == 0) {  // the field's bytes are digits
            std::uint32_t v = (a << drop) & 0x0F0F0F0Fu;  // leading zeros
            v = (v * 10 + (v >> 8)) & 0x00FF00FFu;
            out = static_cast<int>((v * 100 + (v >> 16)) & 0xFFFFu);
            return true;
        }
    }
    return parse_longer_int(p, len, out);
}

// One line, its newline at `newline` with kReadAhead readable bytes after
// it.  Field f goes to lead[f * stride] or fields[f * stride]; a stride of
// 0 only checks the line.  The whole numbers are found from the tabs of 64
// bytes at a time.
bool parse_line(const char *p, const char *newline, int leading, size_t width, double *lead,
                int *fields, size_t stride) {
    if (leading == 0 && width == 0) return p == newline;
    for (int f = 0; f < leading; ++f) {
        double v;
        if (!parse_plain_decimal(p, v) && !parse_any_double(p, newline, v)) return false;
        lead[static_cast<size_t>(f) * stride] = v;
        if (f == leading - 1 && width == 0) return p == newline;
        if (*p++ != '\t') return false;
    }
    // The tabs of 64 bytes from `window` on; each window starts at or
    // before the newline, so it reads at most 63 bytes past it, and tabs
    // past the newline (the next line's) are left out.
    const char *field = p, *window = nullptr;
    std::uint64_t tabs = 0;
    bool last_window = false;
    auto look_from = [&](const char *from) {
        window = from;
        const size_t to_newline = static_cast<size_t>(newline - window);
        tabs = tabs_of(window);
        last_window = to_newline < 64;
        if (last_window) tabs &= (std::uint64_t{1} << to_newline) - 1;
    };
    look_from(field);
    size_t tabs_left = width - 1;
    for (;;) {
        std::uint64_t digits;
        if (tabs_left >= 4 && four_single_digits(load8(field), digits)) {
            put_four(digits, fields, stride);
            field += 8;
            fields += 4 * stride;
            tabs_left -= 4;
            const size_t seen = static_cast<size_t>(field - window);
            if (seen < 64)
                tabs &= ~std::uint64_t{0} << seen;
            else
                look_from(field);
            continue;
        }
        if (!tabs) {
            if (last_window) break;
            look_from(window + 64);
            continue;
        }
        const char *tab = window + __builtin_ctzll(tabs);
        tabs &= tabs - 1;
        if (tabs_left == 0 || !parse_int_field(field, static_cast<size_t>(tab - field), *fields))
            return false;
        --tabs_left;
        fields += stride;
        field = tab + 1;
    }
    return tabs_left == 0 && parse_int_field(field, static_cast<size_t>(newline - field), *fields);
}

// Kept lines are gathered in a block held column by column, kBlockRows
// lines deep, then copied into the matrices one column at a time: writing
// each field straight into its column would touch a page per field, the
// block touches one per column and kBlockRows lines.
constexpr size_t kBlockRows = 16;

class Block {
public:
    Block(const TraceSelection &keep, const TraceColumns &out, size_t first_row)
        : patients_(static_cast<size_t>(keep.patients)),
          leading_(static_cast<size_t>(keep.leading())),
          width_(static_cast<size_t>(keep.per_patient()) * patients_),
          out_(out),
          lead_(out.rows > 0 ? kBlockRows * std::max<size_t>(leading_, 1) : 0),
          fields_(out.rows > 0 ? kBlockRows * std::max<size_t>(width_, 1) : 0),
          first_row_(first_row) {}

    double *lead() { return lead_.data() + used_; }
    int *fields() { return fields_.data() + used_; }

    void keep() {
        if (++used_ == kBlockRows) flush();
    }

    void flush() {
        if (used_ == 0) return;
        const size_t rows = static_cast<size_t>(out_.rows);
        for (size_t f = 0; f < leading_; ++f)
            std::memcpy(out_.draws + rows * f + first_row_, &lead_[f * kBlockRows],
                        used_ * sizeof(double));
        if (out_.runs) {
            for (size_t f = 0; f < width_; ++f) {
                std::vector<int> &at = out_.runs->rows[f], &value = out_.runs->values[f];
                const int *v = &fields_[f * kBlockRows];
                // Most columns hold one value through a block: checked
                // first with no branch per row.
                int last = value.empty() ? ~v[0] : value.back();
                bool same = true;
                for (size_t r = 0; r < used_; ++r) same &= v[r] == last;
                if (same) continue;
                for (size_t r = 0; r < used_; ++r) {
                    if (v[r] != last) {
                        at.push_back(static_cast<int>(first_row_ + r));
                        value.push_back(v[r]);
                        last = v[r];
                    }
                }
            }
            first_row_ += used_;
            used_ = 0;
            return;
        }
        for (size_t f = 0; f < width_; ++f) {
            int *column = leading_ == 0   ? out_.days + rows * f
                          : f < patients_ ? out_.sources + rows * f
                                          : out_.groups + rows * (f - patients_);
            std::memcpy(column + first_row_, &fields_[f * kBlockRows], used_ * sizeof(int));
        }
        first_row_ += used_;
        used_ = 0;
    }

private:
    size_t patients_, leading_, width_;
    const TraceColumns &out_;
    std::vector<double> lead_;
    std::vector<int> fields_;
    size_t used_ = 0, first_row_;
};

}  // namespace

void TraceRuns::append(TraceRuns &next) {
    for (size_t f = 0; f < rows.size(); ++f) {
        std::vector<int> &at = rows[f], &value = values[f];
        const std::vector<int> &next_at = next.rows[f], &next_value = next.values[f];
        size_t k = 0;
        if (!value.empty() && !next_value.empty() && next_value[0] == value.back()) k = 1;
        at.insert(at.end(), next_at.begin() + static_cast<long>(k), next_at.end());
        value.insert(value.end(), next_value.begin() + static_cast<long>(k), next_value.end());
        std::vector<int>().swap(next.rows[f]);
        std::vector<int>().swap(next.values[f]);
    }
}

TraceExtent trace_extent(const char *text, size_t size) {
    TraceExtent e;
    for (const char *p = text, *end = text + size;
         (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
         ++p)
        ++e.lines;
    e.incomplete = size > 0 && text[size - 1] != '\n';
    return e;
}

long long kept_rows(long long lines, const TraceSelection &keep) {
    const long long after = lines > keep.burnin ? lines - keep.burnin : 0;
    return (after + keep.thin - 1) / keep.thin;
}

namespace {

// Whole lines of a text in memory; a line too near the text's end for the
// read-ahead is copied into a padded buffer.
class TextLines {
public:
    TextLines(const char *text, size_t size) : p_(text), end_(text + size) {}

    const char *next(const char *&newline) {
        const void *nl = std::memchr(p_, '\n', static_cast<size_t>(end_ - p_));
        if (!nl) return nullptr;
        const char *line = p_;
        newline = static_cast<const char *>(nl);
        p_ = newline + 1;
        if (static_cast<size_t>(end_ - newline) > kReadAhead) return line;
        const size_t len = static_cast<size_t>(p_ - line);
        tail_.assign(len + kReadAhead, '\0');
        std::memcpy(tail_.data(), line, len);
        newline = tail_.data() + len - 1;
        return tail_.data();
    }

    bool failed() const { return false; }

private:
    const char *p_, *end_;
    std::vector<char> tail_;
};

// Lines first..last of a text whose reading starts at line first.
template <class Lines>
long long parse_lines(Lines &source, long long first, long long last, const TraceSelection &keep,
                      const TraceColumns &out) {
    const size_t width = static_cast<size_t>(keep.per_patient()) * static_cast<size_t>(keep.patients);
    const int leading = keep.leading();
    Block block(keep, out, static_cast<size_t>(kept_rows(first - 1, keep)));
    double lead_scratch;
    int field_scratch;
    for (long long line = first; line <= last; ++line) {
        const char *newline = nullptr;
        const char *text = source.next(newline);
        if (!text) return -1;
        const long long after = line - keep.burnin;  // from 1 after the burn-in
        const bool kept = after >= 1 && (after - 1) % keep.thin == 0;
        const bool sound =
            kept ? parse_line(text, newline, leading, width, block.lead(), block.fields(), kBlockRows)
                 : parse_line(text, newline, leading, width, &lead_scratch, &field_scratch, 0);
        if (!sound) return line;
        if (kept) block.keep();
    }
    block.flush();
    return source.failed() ? -1 : 0;
}

// Lines first..last of a file, the first starting at byte `offset`.
long long parse_file_lines(const char *path, long long offset, long long first, long long last,
                           const TraceSelection &keep, const TraceColumns &out) {
    File in(path);
    if (!in.f || std::fseek(in.f, static_cast<long>(offset), SEEK_SET) != 0) return -1;
    LineReader source(in.f);
    return parse_lines(source, first, last, keep, out);
}

}  // namespace

long long parse_trace(const char *text, size_t size, long long lines, const TraceSelection &keep,
                      const TraceColumns &out) {
    TextLines source(text, size);
    return parse_lines(source, 1, lines, keep, out);
}

long long parse_trace_file(const char *path, long long lines, const TraceSelection &keep,
                           const TraceColumns &out) {
    return parse_file_lines(path, 0, 1, lines, keep, out);
}

long long parse_trace_file(const char *path, const TraceExtent &extent,
                           const TraceSelection &keep, const TraceColumns &out, int threads,
                           long long bytes_per_thread) {
    const long long lines = extent.lines;
    const long long marks = static_cast<long long>(extent.marks.size());
    const long long bytes = marks > 0 ? extent.size : 0;
    long long parts = std::min<long long>({threads, marks, bytes / std::max(bytes_per_thread, 1LL)});
    if (parts <= 1 || bytes > LONG_MAX) return parse_trace_file(path, lines, keep, out);

    // Stretch k starts at a marked line; each writes the rows of its own
    // lines (or runs of its own, joined in order after), and the first
    // stretch that fails, in line order, decides.
    std::vector<long long> results(static_cast<size_t>(parts), 0);
    std::vector<char> out_of_memory(static_cast<size_t>(parts), 0);
    std::vector<TraceRuns> stretch_runs(out.runs ? static_cast<size_t>(parts) : 0);
    for (TraceRuns &r : stretch_runs) r.resize(out.runs->rows.size());
    auto stretch = [&](long long k) {
        const long long mark = k * marks / parts;
        const long long first = 1 + mark * kMarkEvery;
        const long long last =
            k + 1 == parts ? lines : (k + 1) * marks / parts * kMarkEvery;
        TraceColumns mine = out;
        if (out.runs) mine.runs = &stretch_runs[static_cast<size_t>(k)];
        try {
            results[static_cast<size_t>(k)] =
                parse_file_lines(path, extent.marks[static_cast<size_t>(mark)], first, last, keep, mine);
        } catch (const std::bad_alloc &) {
            out_of_memory[static_cast<size_t>(k)] = 1;
        }
    };
    std::vector<std::thread> running;
    try {
        for (long long k = 1; k < parts; ++k) running.emplace_back(stretch, k);
    } catch (const std::exception &) {
        // No more threads: the stretches not started are parsed here.
    }
    const long long started = 1 + static_cast<long long>(running.size());
    stretch(0);
    for (long long k = started; k < parts; ++k) stretch(k);
    for (std::thread &t : running) t.join();

    for (long long k = 0; k < parts; ++k) {
        if (out_of_memory[static_cast<size_t>(k)]) throw std::bad_alloc();
        if (results[static_cast<size_t>(k)] != 0) return results[static_cast<size_t>(k)];
    }
    for (TraceRuns &r : stretch_runs) out.runs->append(r);
    return 0;
}

bool trace_file_extent(const char *path, TraceExtent &extent) {
    File in(path);
    if (!in.f) return false;
    std::vector<char> chunk(size_t{1} << 16);
    extent = TraceExtent();
    extent.marks.push_back(0);
    char last = '\n';
    size_t got;
    long long at = 0;  // file offset of the chunk
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in.f)) > 0) {
        const char *begin = chunk.data(), *end = begin + got;
        for (const char *p = begin;
             (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p))));) {
            ++p;
            if (++extent.lines % kMarkEvery == 0) extent.marks.push_back(at + (p - begin));
        }
        at += static_cast<long long>(got);
        last = chunk[got - 1];
    }
    // A mark past the last whole line starts no line.
    if (extent.lines % kMarkEvery == 0) extent.marks.pop_back();
    extent.size = at;
    extent.incomplete = last != '\n';
    return !std::ferror(in.f);
}

bool file_whole_lines(const char *path, WholeLines &out) {
    File in(path);
    if (!in.f) return false;
    std::vector<char> chunk(size_t{1} << 20);
    out = WholeLines();
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in.f)) > 0) {
        const char *begin = chunk.data(), *end = begin + got, *after = nullptr;
        for (const char *p = begin;
             (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p))));) {
            after = ++p;
            ++out.lines;
        }
        out.cut_bytes = after ? end - after : out.cut_bytes + static_cast<long long>(got);
    }
    return !std::ferror(in.f);
}

}  // namespace velquor
