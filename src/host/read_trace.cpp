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
#include <cmath>
#include <cstdio>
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

// file: one string; num_patients, burnin, thin: one integer each; labels:
// NULL or num_patients strings (checked by the R caller).  Returns
// list(draws, sources, groups, lines, incomplete, bad_line): bad_line 0
// when every whole line holds its numbers, -1 when the file could not be
// read through, -2 when memory ran out; lines is the number of whole
// lines.  NULL when the file cannot be read.
extern "C" SEXP velquor_read_trace(SEXP file, SEXP num_patients, SEXP burnin, SEXP thin,
                                   SEXP labels) {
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

    velquor::TraceExtent extent;
    if (!velquor::trace_file_extent(path, extent)) return R_NilValue;
    const long long rows = velquor::kept_rows(extent.lines, keep);
    // A trace whose kept lines R cannot hold reads as one it cannot read.
    if (!velquor::r_trace_rows(rows).empty()) return R_NilValue;

    SEXP draws = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows), velquor::kTraceLeadingFields));
    SEXP sources = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(rows), keep.patients));
    SEXP groups = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(rows), keep.patients));
    velquor::TraceColumns out;
    out.draws = REAL(draws);
    out.sources = INTEGER(sources);
    out.groups = INTEGER(groups);
    out.rows = rows;
    long long bad;
    try {
        bad = velquor::parse_trace_file(path, extent, keep, out, read_threads());
    } catch (const std::bad_alloc &) {
        bad = -2;
    }

    name_columns(sources, labels);
    name_columns(groups, labels);
    const char *names[] = {"draws", "sources", "groups", "lines", "incomplete", "bad_line", ""};
    SEXP result = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(result, 0, draws);
    SET_VECTOR_ELT(result, 1, sources);
    SET_VECTOR_ELT(result, 2, groups);
    SET_VECTOR_ELT(result, 3, Rf_ScalarReal(static_cast<double>(extent.lines)));
    SET_VECTOR_ELT(result, 4, Rf_ScalarLogical(extent.incomplete));
    SET_VECTOR_ELT(result, 5, Rf_ScalarReal(static_cast<double>(bad)));
    UNPROTECT(4);
    return result;
}
