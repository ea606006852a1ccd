// libFuzzer target over the host's conversions of what R hands the
// library (host/r_values.h) and of the sampler's settings vector: any
// values, types and lengths.  Each verdict must be that of a plain second
// statement of the rule here, an accepted value must come through
// unchanged, and a trace read with an accepted request must get the
// values of the plain second reading (tests/native/trace_reference.h).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/r_values.h"
#include "host/trace_reader.h"
#include "sampler/sampler_settings.h"
#include "trace_reference.h"

namespace {

using velquor::RValue;

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    double number() {
        // Whole numbers near the limits of an int, fractions and the
        // values that are not numbers, as often as the rest.
        static const double special[] = {0, 1, -1, 2.5, 2147483647.0, 2147483648.0, -2147483648.0,
                                         1e10, -1e10, INFINITY, -INFINITY, NAN, 1e-300, 3, 4, 1000};
        const uint8_t how = byte();
        if (how < 128) return special[how & 15];
        if (how < 192) return static_cast<int8_t>(byte());
        double v;
        uint8_t raw[sizeof v];
        for (uint8_t &b : raw) b = byte();
        std::memcpy(&v, raw, sizeof v);
        return v;
    }
    RValue value() {
        RValue x;
        const uint8_t how = byte();
        x.type = static_cast<RValue::Type>(how % 6);
        x.length = (how >> 3) % 4 == 0 ? 1 : static_cast<long long>(byte() % 5);
        if (x.type == RValue::Type::Null) x.length = 0;
        x.first = number();
        if (x.type == RValue::Type::Integer || x.type == RValue::Type::Logical) {
            // An R integer is NA or in the 32-bit range.
            if (!(x.first >= -2147483647.0 && x.first <= 2147483647.0)) x.first = NAN;
            else x.first = std::trunc(x.first);
        }
        x.first_na = how & 4;
        return x;
    }
    const uint8_t *rest(size_t *n) const {
        *n = static_cast<size_t>(end_ - p_);
        return p_;
    }

private:
    const uint8_t *p_, *end_;
};

// The rule again: an integer or a double, one of it, a finite whole
// number from min to 2^31 - 1.
bool whole(const RValue &x, int min) {
    if (x.type != RValue::Type::Integer && x.type != RValue::Type::Real) return false;
    if (x.length != 1) return false;
    const double v = x.first;
    return std::isfinite(v) && v == std::floor(v) && v >= min && v <= 2147483647.0;
}

void check_sampler_settings(Bytes &in) {
    double v[velquor::kNumSamplerSettings];
    for (double &x : v) x = in.number();
    if (!velquor::check_sampler_settings(v).empty()) return;
    const velquor::SamplerSettings s = velquor::read_sampler_settings(v);
    if (static_cast<double>(s.method) != v[0] || s.sweeps != v[1] || s.warmup != v[2] ||
        s.pair_coords != (v[3] == 1) || !(s.start_width == v[4]) || s.sweeps < 1 || s.warmup < 0 ||
        !(s.start_width > 0) || !(s.temperature >= 0 && s.temperature <= 1))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in(data, size);
    check_sampler_settings(in);
    const RValue file = in.value(), patients = in.value(), burnin = in.value(), thin = in.value(),
                 labels = in.value();

    velquor::TraceSelection keep;
    const std::string why = velquor::r_trace_request(file, patients, burnin, thin, labels, &keep);
    const bool file_ok = file.type == RValue::Type::String && file.length == 1 && !file.first_na;
    const bool numbers_ok = whole(patients, 0) && whole(burnin, 0) && whole(thin, 1);
    const bool labels_ok = labels.type == RValue::Type::Null ||
                           (labels.type == RValue::Type::String && labels.length == patients.first);
    if (why.empty() != (file_ok && numbers_ok && labels_ok)) __builtin_trap();
    if (!why.empty()) {
        // A refusal names the argument it refuses.
        if (why[0] != '`' || why.find("` must") == std::string::npos) __builtin_trap();
        return 0;
    }
    if (keep.patients != patients.first || keep.burnin != burnin.first || keep.thin != thin.first)
        __builtin_trap();

    // Read the rest as a trace with that request, when its matrices are small.
    size_t n = 0;
    const uint8_t *rest = in.rest(&n);
    const std::string text(reinterpret_cast<const char *>(rest), n);
    const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    const long long lines = velquor::trace_extent(exact.get(), text.size()).lines;
    const long long rows = velquor::kept_rows(lines, keep);
    if (rows < 0 || rows > lines || !velquor::r_trace_rows(rows).empty()) __builtin_trap();
    if (keep.patients > 64) return 0;
    traceref::Columns cols(rows, keep.patients);
    const long long got = velquor::parse_trace(exact.get(), text.size(), lines, keep, cols.out());
    const traceref::Read want = traceref::read(text, lines, keep);
    if (got != want.result) __builtin_trap();
    if (got == 0 && (traceref::Columns::by_rows(cols.sources, cols.rows) != want.sources ||
                     traceref::Columns::by_rows(cols.groups, cols.rows) != want.groups))
        __builtin_trap();
    return 0;
}
