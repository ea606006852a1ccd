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
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>
#include <new>
#include <string>
#include <thread>

#include "host/calls.h"
#include "host/r_values.h"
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

// What a routine argument is, for the rules of host/r_values.h.
velquor::RValue r_value(SEXP x) {
    velquor::RValue v;
    v.length = static_cast<long long>(Rf_xlength(x));
    switch (TYPEOF(x)) {
    case NILSXP: v.type = velquor::RValue::Type::Null; break;
    case LGLSXP: v.type = velquor::RValue::Type::Logical; break;
    case INTSXP: v.type = velquor::RValue::Type::Integer; break;
    case REALSXP: v.type = velquor::RValue::Type::Real; break;
    case STRSXP: v.type = velquor::RValue::Type::String; break;
    default: v.type = velquor::RValue::Type::Other; break;
    }
    if (v.length > 0) {
        if (v.type == velquor::RValue::Type::Integer || v.type == velquor::RValue::Type::Logical) {
            const int i = v.type == velquor::RValue::Type::Integer ? INTEGER(x)[0] : LOGICAL(x)[0];
            v.first = i == NA_INTEGER ? std::nan("") : i;
        } else if (v.type == velquor::RValue::Type::Real) {
            v.first = REAL(x)[0];
        } else if (v.type == velquor::RValue::Type::String) {
            v.first_na = STRING_ELT(x, 0) == NA_STRING;
        }
    }
    return v;
}

int read_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min<int>(kReadThreads, static_cast<int>(cores));
}

}  // namespace

namespace {

// Column f of `runs` .. f + count - 1 as R's runs of a matrix of `rows`
// rows (see runs.cpp), the native runs freed column by column as they go.
// NULL when the positions would not fit an R integer.
SEXP runs_of(velquor::TraceRuns &runs, size_t first, size_t count, long long rows) {
    if (static_cast<double>(rows) * static_cast<double>(count) >= INT_MAX) return R_NilValue;
    R_xlen_t total = 0;
    for (size_t f = first; f < first + count; ++f) total += static_cast<R_xlen_t>(runs.rows[f].size());
    SEXP start = PROTECT(Rf_allocVector(INTSXP, total));
    SEXP value = PROTECT(Rf_allocVector(INTSXP, total));
    int *s = INTEGER(start), *v = INTEGER(value);
    for (size_t c = 0; c < count; ++c) {
        std::vector<int> &at = runs.rows[first + c], &val = runs.values[first + c];
        const int offset = static_cast<int>(static_cast<long long>(c) * rows) + 1;
        for (size_t k = 0; k < at.size(); ++k) *s++ = at[k] + offset;
        std::copy(val.begin(), val.end(), v);
        v += val.size();
        std::vector<int>().swap(at);
        std::vector<int>().swap(val);
    }
    const char *names[] = {"start", "value", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, start);
    SET_VECTOR_ELT(out, 1, value);
    UNPROTECT(3);
    return out;
}

// The R runs of every per-patient matrix of a reading, made under
// R_UnwindProtect: should an allocation fail, the native runs are freed
// before R's error goes on past this frame.
struct RunsToR {
    velquor::TraceRuns *found;
    int matrices;  // 1 (days) or 2 (sources, groups)
    size_t patients;
    long long rows;
};

SEXP runs_to_r(void *data) {
    RunsToR *d = static_cast<RunsToR *>(data);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, d->matrices));
    for (int k = 0; k < d->matrices; ++k)
        SET_VECTOR_ELT(out, k, runs_of(*d->found, static_cast<size_t>(k) * d->patients, d->patients, d->rows));
    UNPROTECT(1);
    return out;
}

void free_runs(void *data, Rboolean jump) {
    if (!jump) return;
    velquor::TraceRuns &found = *static_cast<RunsToR *>(data)->found;
    std::vector<std::vector<int>>().swap(found.rows);
    std::vector<std::vector<int>>().swap(found.values);
}

}  // namespace

// file: one string; num_patients, burnin, thin: one integer each; labels:
// NULL or num_patients strings (checked by the R caller); days: TRUE for a
// days file; runs: TRUE for the per-patient columns as runs (runs.cpp),
// not matrices.  Returns list(draws, sources, groups, lines, incomplete,
// bad_line), or for a days file list(days, lines, incomplete, bad_line):
// bad_line 0 when every whole line holds its numbers, -1 when the file
// could not be read through, -2 when memory ran out (or runs would not fit
// R's integers); lines is the number of whole lines.  NULL when the file
// cannot be read.
extern "C" SEXP velquor_read_trace(SEXP file, SEXP num_patients, SEXP burnin, SEXP thin,
                                   SEXP labels, SEXP days, SEXP runs) {
    // The error is raised from here, once the message's own storage is gone.
    char why[512] = "";
    velquor::TraceSelection keep;
    {
        const std::string refused =
            velquor::r_trace_request(r_value(file), r_value(num_patients), r_value(burnin),
                                     r_value(thin), r_value(labels), &keep);
        std::snprintf(why, sizeof why, "%s", refused.c_str());
    }
    if (why[0] != '\0') Rf_error("%s", why);
    const char *path = R_ExpandFileName(Rf_translateChar(STRING_ELT(file, 0)));
    keep.days = Rf_asLogical(days) == TRUE;
    const bool as_runs = Rf_asLogical(runs) == TRUE;

    velquor::TraceExtent extent;
    if (!velquor::trace_file_extent(path, extent)) return R_NilValue;
    const long long kept = velquor::kept_rows(extent.lines, keep);
    // A trace whose kept lines R cannot hold reads as one it cannot read.
    if (!velquor::r_trace_rows(kept).empty()) return R_NilValue;
    const int rows = static_cast<int>(kept);

    // The matrices of a days file, or of a trace; as runs, only the draws
    // are a matrix.
    const int n_matrices = keep.days ? 1 : 3;
    SEXP matrices[3] = {R_NilValue, R_NilValue, R_NilValue};
    int protected_ = 0;
    velquor::TraceColumns out;
    out.rows = rows;
    if (!keep.days) {
        matrices[0] = PROTECT(Rf_allocMatrix(REALSXP, rows, velquor::kTraceLeadingFields));
        ++protected_;
        out.draws = REAL(matrices[0]);
    }
    if (!as_runs) {
        for (int k = keep.days ? 0 : 1; k < n_matrices; ++k) {
            matrices[k] = PROTECT(Rf_allocMatrix(INTSXP, rows, keep.patients));
            ++protected_;
        }
        if (keep.days) {
            out.days = INTEGER(matrices[0]);
        } else {
            out.sources = INTEGER(matrices[1]);
            out.groups = INTEGER(matrices[2]);
        }
    }
    long long bad;
    {
        // Native memory, freed before anything here can raise an R error.
        velquor::TraceRuns found;
        try {
            if (as_runs) {
                found.resize(static_cast<size_t>(keep.per_patient()) * static_cast<size_t>(keep.patients));
                out.runs = &found;
            }
            bad = velquor::parse_trace_file(path, extent, keep, out, read_threads());
        } catch (const std::bad_alloc &) {
            bad = -2;
        }
        if (as_runs && bad == 0) {
            RunsToR d{&found, keep.days ? 1 : 2, static_cast<size_t>(keep.patients), rows};
            SEXP cont = PROTECT(R_MakeUnwindCont());
            SEXP made = PROTECT(R_UnwindProtect(runs_to_r, &d, free_runs, &d, cont));
            protected_ += 2;
            for (int k = keep.days ? 0 : 1, m = 0; k < n_matrices; ++k, ++m) {
                matrices[k] = VECTOR_ELT(made, m);
                if (Rf_isNull(matrices[k])) bad = -2;
            }
        }
    }

    if (!as_runs)
        for (int k = keep.days ? 0 : 1; k < n_matrices; ++k) name_columns(matrices[k], labels);
    const char *trace_names[] = {"draws", "sources", "groups", "lines", "incomplete", "bad_line", ""};
    const char *days_names[] = {"days", "lines", "incomplete", "bad_line", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, keep.days ? days_names : trace_names));
    for (int k = 0; k < n_matrices; ++k) SET_VECTOR_ELT(result, k, matrices[k]);
    SET_VECTOR_ELT(result, n_matrices, Rf_ScalarReal(static_cast<double>(extent.lines)));
    SET_VECTOR_ELT(result, n_matrices + 1, Rf_ScalarLogical(extent.incomplete));
    SET_VECTOR_ELT(result, n_matrices + 2, Rf_ScalarReal(static_cast<double>(bad)));
    UNPROTECT(protected_ + 1);
    return result;
}

// Counting in R (a raw vector compared byte by byte) took seconds for a
// hospital run's traces at every settling of its folder.
extern "C" SEXP velquor_whole_lines(SEXP file) {
    if (TYPEOF(file) != STRSXP || Rf_xlength(file) != 1 || STRING_ELT(file, 0) == NA_STRING)
        return R_NilValue;
    const char *path = R_ExpandFileName(Rf_translateChar(STRING_ELT(file, 0)));
    velquor::WholeLines counted;
    if (!velquor::file_whole_lines(path, counted)) return R_NilValue;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = static_cast<double>(counted.lines);
    REAL(out)[1] = static_cast<double>(counted.cut_bytes);
    UNPROTECT(1);
    return out;
}
