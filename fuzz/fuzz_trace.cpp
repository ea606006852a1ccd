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
    // Read again into runs down the columns: the same values.
    const size_t n = static_cast<size_t>(keep.patients);
    velquor::TraceRuns runs;
    runs.resize(static_cast<size_t>(keep.per_patient()) * n);
    velquor::TraceColumns into_runs = cols.out();
    into_runs.runs = &runs;
    if (velquor::parse_trace(exact.get(), text.size(), lines, keep, into_runs) != 0) __builtin_trap();
    const std::vector<int> &whole = keep.days ? want.days : want.sources;
    for (size_t f = 0; f < runs.rows.size(); ++f) {
        const std::vector<int> &column = f < n || keep.days ? whole : want.groups;
        const size_t c = f < n ? f : f - n;
        if (cols.rows > 0 && (runs.rows[f].empty() || runs.rows[f][0] != 0)) __builtin_trap();
        for (size_t k = 0; k < runs.rows[f].size(); ++k) {
            const size_t end = k + 1 < runs.rows[f].size() ? static_cast<size_t>(runs.rows[f][k + 1])
                                                           : static_cast<size_t>(cols.rows);
            for (size_t r = static_cast<size_t>(runs.rows[f][k]); r < end; ++r)
                if (column[r * n + c] != runs.values[f][k]) __builtin_trap();
        }
    }
    return 0;
}
