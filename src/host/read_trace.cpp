// The trace reader behind read_trace(): one pass to count the whole lines,
// then R's matrices, then one pass to parse the lines into them
// (trace_reader.cpp), in stretches on several threads for a large file.  R raises the warning or the error from what this
// returns; nothing here can long-jump while the file is open or memory of
// its own is held.
#define R_NO_REMAP
#include <R.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include <algorithm>
#include <new>
#include <thread>

#include "host/calls.h"
#include "host/trace_reader.h"

namespace {

// The patients' labels as column names of a matrix, set on the matrix
// itself: R would copy it to rename it once the result list holds it.
void name_columns(SEXP m, SEXP labels) {
    if (Rf_isNull(labels)) return;
    SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 1, labels);
    Rf_setAttrib(m, R_DimNamesSymbol, dimnames);
    UNPROTECT(1);
}

// A large trace is parsed by this many threads at most (none of them
// touches R), fewer on a machine with fewer cores.
constexpr int kReadThreads = 4;

int read_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min<int>(kReadThreads, static_cast<int>(cores));
}

}  // namespace

// file: one string; num_patients, burnin, thin: one integer each; labels:
// NULL or num_patients strings (checked by the R caller); days: TRUE for a
// days file.  Returns list(draws, sources, groups, lines, incomplete,
// bad_line), or for a days file list(days, lines, incomplete, bad_line):
// bad_line 0 when every whole line holds its numbers, -1 when the file
// could not be read through, -2 when memory ran out; lines is the number
// of whole lines.  NULL when the file cannot be read.
extern "C" SEXP velquor_read_trace(SEXP file, SEXP num_patients, SEXP burnin, SEXP thin,
                                   SEXP labels, SEXP days) {
    const char *path = R_ExpandFileName(Rf_translateChar(STRING_ELT(file, 0)));
    velquor::TraceSelection keep;
    keep.patients = Rf_asInteger(num_patients);
    keep.burnin = Rf_asInteger(burnin);
    keep.thin = Rf_asInteger(thin);
    keep.days = Rf_asLogical(days) == TRUE;

    velquor::TraceExtent extent;
    if (!velquor::trace_file_extent(path, extent)) return R_NilValue;
    const int rows = static_cast<int>(velquor::kept_rows(extent.lines, keep));

    // The matrices of a days file, or of a trace.
    const int n_matrices = keep.days ? 1 : 3;
    SEXP matrices[3];
    velquor::TraceColumns out;
    out.rows = rows;
    if (keep.days) {
        matrices[0] = PROTECT(Rf_allocMatrix(INTSXP, rows, keep.patients));
        out.days = INTEGER(matrices[0]);
    } else {
        matrices[0] = PROTECT(Rf_allocMatrix(REALSXP, rows, velquor::kTraceLeadingFields));
        matrices[1] = PROTECT(Rf_allocMatrix(INTSXP, rows, keep.patients));
        matrices[2] = PROTECT(Rf_allocMatrix(INTSXP, rows, keep.patients));
        out.draws = REAL(matrices[0]);
        out.sources = INTEGER(matrices[1]);
        out.groups = INTEGER(matrices[2]);
    }
    long long bad;
    try {
        bad = velquor::parse_trace_file(path, extent, keep, out, read_threads());
    } catch (const std::bad_alloc &) {
        bad = -2;
    }

    for (int k = keep.days ? 0 : 1; k < n_matrices; ++k) name_columns(matrices[k], labels);
    const char *trace_names[] = {"draws", "sources", "groups", "lines", "incomplete", "bad_line", ""};
    const char *days_names[] = {"days", "lines", "incomplete", "bad_line", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, keep.days ? days_names : trace_names));
    for (int k = 0; k < n_matrices; ++k) SET_VECTOR_ELT(result, k, matrices[k]);
    SET_VECTOR_ELT(result, n_matrices, Rf_ScalarReal(static_cast<double>(extent.lines)));
    SET_VECTOR_ELT(result, n_matrices + 1, Rf_ScalarLogical(extent.incomplete));
    SET_VECTOR_ELT(result, n_matrices + 2, Rf_ScalarReal(static_cast<double>(bad)));
    UNPROTECT(n_matrices + 1);
    return result;
}
