// libFuzzer target over the trace reader: any bytes, read as a trace (or a
// days file) of a few patients with a burn-in and thinning taken from the
// first bytes,
// must get the verdict and the values of the plain second reading
// (tests/native/trace_reference.h), doubles bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/trace_reader.h"
#include "trace_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    velquor::TraceSelection keep;
    keep.patients = data[0] % 8;
    keep.days = (data[0] & 8) != 0;
    keep.burnin = data[1] % 4;
    keep.thin = 1 + data[2] % 3;
    const std::string text(reinterpret_cast<const char *>(data) + 3, size - 3);
    // The reader gets the text in storage of its own size, so that any read
    // past it shows.
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    std::memcpy(exact.get(), text.data(), text.size());
    const long long lines = velquor::trace_extent(exact.get(), text.size()).lines;
    traceref::Columns cols(velquor::kept_rows(lines, keep), keep.patients, keep.days);
    const long long got = velquor::parse_trace(exact.get(), text.size(), lines, keep, cols.out());
    const traceref::Read want = traceref::read(text, lines, keep);
    if (got != want.result) __builtin_trap();
    if (got != 0) return 0;
    const auto draws = traceref::Columns::by_rows(cols.draws, cols.rows);
    if (draws.size() != want.draws.size() ||
        (!draws.empty() &&
         std::memcmp(draws.data(), want.draws.data(), draws.size() * sizeof(double)) != 0) ||
        traceref::Columns::by_rows(cols.sources, cols.rows) != want.sources ||
        traceref::Columns::by_rows(cols.groups, cols.rows) != want.groups ||
        traceref::Columns::by_rows(cols.days, cols.rows) != want.days)
        __builtin_trap();
    return 0;
}
