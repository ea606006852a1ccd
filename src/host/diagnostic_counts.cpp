/*
 * Turns each diagnostic line into a key and adds one to that key's entry, so a repeated line with
 * only number arguments costs a lookup and no formatting. One process-wide table holds the
 * entries: count_diagnostics empties it and sets the switch, count_diagnostic fills it, and
 * take_diagnostics hands the counts over, empties it and turns the switch off. The number of
 * entries stays bounded, because new lines overflow from an entry per text to one per format, and
 * then to a single total.
 */
#include "host/diagnostic_counts.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host.h"

namespace host {
namespace {

// Distinct texts kept with their own count; later texts are counted per
// format, and past as many formats, in one bucket.
constexpr std::size_t kMaxTexts = 100;
constexpr std::size_t kMaxFormats = 100;
constexpr int kMaxArgs = 8;

// A line's key without formatting it: the format (a literal, so its address
// names it) and its arguments' bits.  Formats with a string or an argument
// this does not read are keyed by their text instead.
struct Key {
    const char *format = nullptr;
    int n = 0;
    std::uint64_t args[kMaxArgs] = {};
    // Doubles are compared by their bits, so a NaN finds its own entry again, while 0.0 and -0.0,
    // which print differently, stay apart. Slots from n on are ignored.
    bool operator==(const Key &o) const {
        return format == o.format && n == o.n &&
               std::memcmp(args, o.args, sizeof(std::uint64_t) * n) == 0;
    }
};

struct KeyHash {
    std::size_t operator()(const Key &k) const {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.format) * 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < k.n; ++i) h = (h ^ k.args[i]) * 0x100000001B3ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

enum class Arg : char { Int, Long, LongLong, Double, Other };

// The conversions of a format, in order; Other when any is not an int, a
// long, a long long or a double.
std::vector<Arg> conversions(const char *f) {
    std::vector<Arg> out;
    // "%5d of %.2f%%" gives Int, Double: flags, width and precision are skipped and %% takes no
    // argument. A `*` width, which takes an argument of its own, ends in Other.
    for (const char *p = f; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0123456789.", *p)) ++p;
        int longs = 0;
        while (*p == 'l') ++longs, ++p;
        if (*p == 'h') return {Arg::Other};
        // This has to come before the strchr tests: strchr also finds the terminating null, so an
        // unfinished conversion would pass for an integer.
        if (!*p) return {Arg::Other};
        if (std::strchr("diuxXoc", *p))
            out.push_back(longs == 0 ? Arg::Int : longs == 1 ? Arg::Long : Arg::LongLong);
        else if (std::strchr("fFeEgGaA", *p) && longs == 0)
            out.push_back(Arg::Double);
        else
            return {Arg::Other};
    }
    if (out.size() > static_cast<std::size_t>(kMaxArgs)) return {Arg::Other};
    return out;
}

// conversions returns Other only as the sole element, so the first one decides for the whole list.
// An empty list is a constant line, keyed by its format's address alone.
bool keyed_by_args(const std::vector<Arg> &c) { return c.empty() || c[0] != Arg::Other; }

std::string formatted(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char buf[512];
    const int len = std::vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    std::string s;
    if (len < 0) return s;
    // A length of 511 still fits but 512 does not, because the terminating null needs a byte too.
    // A longer text is formatted a second time, into a string sized from the first pass.
    if (static_cast<std::size_t>(len) < sizeof buf) {
        s.assign(buf, static_cast<std::size_t>(len));
    } else {
        s.resize(static_cast<std::size_t>(len) + 1);
        va_copy(copy, args);
        std::vsnprintf(&s[0], s.size(), format, copy);
        va_end(copy);
        s.resize(static_cast<std::size_t>(len));
    }
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

std::string without_newline(const char *format) {
    std::string s(format);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

struct Table {
    bool on = false;
    std::unordered_map<const char *, std::vector<Arg>> formats;
    std::unordered_map<Key, std::size_t, KeyHash> by_args;
    std::unordered_map<std::string, std::size_t> by_text;
    std::unordered_map<const char *, std::size_t> by_format;  // past kMaxTexts
    // The maps hold positions in this vector, not pointers, because its elements move when it
    // grows.
    std::vector<DiagnosticCount> entries;
    std::size_t texts = 0;
    double rest = 0;  // past kMaxFormats as well, or not stored

    void clear() {
        formats.clear();
        by_args.clear();
        by_text.clear();
        by_format.clear();
        entries.clear();
        texts = 0;
        rest = 0;
    }

    // The entry of a text not seen before, or SIZE_MAX when the table is full.
    std::size_t add_text(const char *format, va_list args) {
        if (texts >= kMaxTexts) return SIZE_MAX;
        entries.push_back(DiagnosticCount{formatted(format, args), 0});
        ++texts;
        return entries.size() - 1;
    }

    std::size_t format_bucket(const char *format) {
        auto it = by_format.find(format);
        if (it != by_format.end()) return it->second;
        if (by_format.size() >= kMaxFormats) return SIZE_MAX;
        entries.push_back(
            DiagnosticCount{"further lines like \"" + without_newline(format) + "\"", 0});
        by_format.emplace(format, entries.size() - 1);
        return entries.size() - 1;
    }

    void count(const char *format, va_list args) {
        auto f = formats.find(format);
        if (f == formats.end()) f = formats.emplace(format, conversions(format)).first;
        std::size_t at = SIZE_MAX;
        if (keyed_by_args(f->second)) {
            Key key;
            key.format = format;
            key.n = static_cast<int>(f->second.size());
            va_list ap;
            // The key is read from a copy because add_text still needs `args` at its first
            // argument when the key is new.
            va_copy(ap, args);
            for (int i = 0; i < key.n; ++i) {
                switch (f->second[i]) {
                // Going through the unsigned type of the same width zero-extends the value: an int
                // of -1 is stored as 4294967295. The type read must match the conversion, or the
                // arguments after it would be misread.
                case Arg::Int: key.args[i] = static_cast<unsigned>(va_arg(ap, int)); break;
                case Arg::Long: key.args[i] = static_cast<unsigned long>(va_arg(ap, long)); break;
                case Arg::LongLong:
                    key.args[i] = static_cast<unsigned long long>(va_arg(ap, long long));
                    break;
                case Arg::Double: {
                    const double d = va_arg(ap, double);
                    std::memcpy(&key.args[i], &d, sizeof d);
                    break;
                }
                case Arg::Other: break;
                }
            }
            va_end(ap);
            auto it = by_args.find(key);
            if (it != by_args.end()) {
                at = it->second;
            } else {
                at = add_text(format, args);
                if (at != SIZE_MAX) by_args.emplace(key, at);
            }
        } else {
            std::string text = formatted(format, args);
            auto it = by_text.find(text);
            if (it != by_text.end()) {
                at = it->second;
            } else if (texts < kMaxTexts) {
                entries.push_back(DiagnosticCount{text, 0});
                ++texts;
                at = entries.size() - 1;
                by_text.emplace(std::move(text), at);
            }
        }
        // Once 100 texts are stored, a new one joins its format's bucket, while known keys still
        // reach their own entries.
        if (at == SIZE_MAX) at = format_bucket(format);
        if (at == SIZE_MAX)
            rest += 1;
        else
            entries[at].count += 1;
    }
};

Table &table() {
    static Table t;
    return t;
}

}  // namespace

bool counting_diagnostics() { return table().on; }

void count_diagnostic(const char *format, va_list args) noexcept {
    try {
        table().count(format, args);
    } catch (const std::bad_alloc &) {
        // Raising a count is the last step of counting, so after a failed allocation the line has
        // not been counted yet and is added once here. An entry left behind at 0 is dropped by
        // take_diagnostics.
        table().rest += 1;
    }
}

void count_diagnostics(bool on) {
    table().clear();
    table().on = on;
}

std::vector<DiagnosticCount> take_diagnostics() {
    Table &t = table();
    std::vector<DiagnosticCount> out;
    for (const DiagnosticCount &e : t.entries)
        if (e.count > 0) out.push_back(e);
    if (t.rest > 0) out.push_back(DiagnosticCount{"further lines of other forms", t.rest});
    t.clear();
    t.on = false;
    return out;
}

}  // namespace host
