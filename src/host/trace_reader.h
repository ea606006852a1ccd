// Reading a trace's text into the columns R gets.  Nothing here includes
// R, so that the native tests and the fuzzer can drive it over any bytes;
// read_trace.cpp wraps it for R.
//
// A line counts only when it ends with a newline.  A whole line holds ten
// numbers (the parameters, counts and log-likelihood; NaN and infinities
// are numbers) and then 2 x patients whole numbers that fit an R integer
// (NA, R's INT_MIN, is refused), separated by single tabs, none empty.
// A line of a days file holds the patients' whole numbers alone, one per
// patient (an empty line for no patient).
#ifndef VELQUOR_HOST_TRACE_READER_H
#define VELQUOR_HOST_TRACE_READER_H

#include <cstddef>
#include <vector>

namespace velquor {

constexpr int kTraceLeadingFields = 10;

// The whole lines of a text, and whether bytes follow its last newline.
// A file's extent also marks where every kMarkEvery-th line starts, so
// that its lines can be parsed in several stretches at once.
constexpr long long kMarkEvery = 256;

struct TraceExtent {
    long long lines = 0;
    bool incomplete = false;
    std::vector<long long> marks;  // byte offset of line 1 + k * kMarkEvery, k = 0, 1, ...
    long long size = 0;            // bytes read
};

TraceExtent trace_extent(const char *text, size_t size);

// Which whole lines are kept: those after the burn-in, every thin-th.
struct TraceSelection {
    int patients = 0;
    long long burnin = 0;
    int thin = 1;
    bool days = false;  // a days file, not a trace

    int leading() const { return days ? 0 : kTraceLeadingFields; }
    int per_patient() const { return days ? 1 : 2; }
};

long long kept_rows(long long lines, const TraceSelection &keep);

// The per-patient columns of the kept lines as runs of equal values down
// each column (sources, then groups; or days): column f's k-th run starts
// at kept row rows[f][k] (from 0) with the value values[f][k].  A chain's
// network changes in few patients from one iteration to the next, so this
// is a small fraction of the matrices.
struct TraceRuns {
    std::vector<std::vector<int>> rows, values;
    void resize(size_t columns) {
        rows.assign(columns, {});
        values.assign(columns, {});
    }
    // Appends `next`, the runs of the kept rows that follow, column by
    // column: a run that goes on across the join is one run.
    void append(TraceRuns &next);
};

// Column-major matrices of `rows` rows: draws has the ten leading columns,
// sources and groups one column per patient; for a days file, days alone.
// With `runs` set, the per-patient columns go there and not to the
// matrices.
struct TraceColumns {
    double *draws = nullptr;
    int *sources = nullptr;
    int *groups = nullptr;
    long long rows = 0;
    int *days = nullptr;
    TraceRuns *runs = nullptr;
};

// Parses the first `lines` whole lines, every one of them checked, the
// kept ones written into `out`.  Returns 0 when all are sound, else the
// number (from 1) of the first that is not, or -1 when there are fewer
// whole lines (or the file cannot be read through).  Throws std::bad_alloc
// when scratch memory runs out.
long long parse_trace(const char *text, size_t size, long long lines, const TraceSelection &keep,
                      const TraceColumns &out);
long long parse_trace_file(const char *path, long long lines, const TraceSelection &keep,
                           const TraceColumns &out);
// The same, with the extent's marks: a large file is parsed by up to
// `threads` threads, each a stretch of lines of at least bytes_per_thread
// bytes; the result is the one a single pass gives.
constexpr long long kBytesPerThread = 8LL << 20;  // below, a thread costs more than it saves

long long parse_trace_file(const char *path, const TraceExtent &extent,
                           const TraceSelection &keep, const TraceColumns &out, int threads,
                           long long bytes_per_thread = kBytesPerThread);

// The extent of a file's text; false when the file cannot be read.
bool trace_file_extent(const char *path, TraceExtent &extent);

// The lines of a file that end in a newline, and the bytes after the last
// one (an incomplete line); false when the file cannot be read through.
struct WholeLines {
    long long lines = 0;
    long long cut_bytes = 0;
};
bool file_whole_lines(const char *path, WholeLines &out);

}  // namespace velquor

#endif
