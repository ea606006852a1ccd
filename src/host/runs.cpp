// A chain's per-patient matrices held as runs of equal values down each
// column: the fit's compact form of its sources, groups and days, which
// change in few patients from one iteration to the next.  A matrix of
// nrow x ncol is list(start, value): run k holds `value[k]` from the
// column-major position `start[k]` (from 1) up to the next run's start;
// every column starts a run at its first row.  Only R objects are held
// here, so an R error skips no destructor.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>

#include "host/calls.h"

namespace {

SEXP runs_list(SEXP start, SEXP value) {
    const char *names[] = {"start", "value", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, start);
    SET_VECTOR_ELT(out, 1, value);
    UNPROTECT(1);
    return out;
}

}  // namespace

extern "C" SEXP velquor_compact_matrix(SEXP m) {
    if (!Rf_isInteger(m) || !Rf_isMatrix(m)) Rf_error("an integer matrix is needed");
    const R_xlen_t nrow = Rf_nrows(m), ncol = Rf_ncols(m);
    if (nrow * ncol >= INT_MAX) Rf_error("a matrix of %.0f values is too large to hold compactly",
                                         static_cast<double>(nrow) * static_cast<double>(ncol));
    const int *x = INTEGER(m);
    R_xlen_t n_runs = 0;
    for (R_xlen_t j = 0; j < ncol; ++j) {
        const int *col = x + j * nrow;
        if (nrow > 0) ++n_runs;
        for (R_xlen_t i = 1; i < nrow; ++i) n_runs += col[i] != col[i - 1];
    }
    SEXP start = PROTECT(Rf_allocVector(INTSXP, n_runs));
    SEXP value = PROTECT(Rf_allocVector(INTSXP, n_runs));
    int *s = INTEGER(start), *v = INTEGER(value);
    R_xlen_t k = 0;
    for (R_xlen_t j = 0; j < ncol; ++j) {
        const int *col = x + j * nrow;
        for (R_xlen_t i = 0; i < nrow; ++i) {
            if (i == 0 || col[i] != col[i - 1]) {
                s[k] = static_cast<int>(j * nrow + i + 1);
                v[k++] = col[i];
            }
        }
    }
    SEXP out = runs_list(start, value);
    UNPROTECT(2);
    return out;
}

// chains: a list of runs of matrices of nrow rows and ncol columns each;
// rows: the kept rows (from 1, ascending); cols: the columns wanted (from
// 1), or NULL for all.  Returns the kept rows of every chain stacked, an
// integer matrix of length(chains) x length(rows) rows: each column is
// walked once with its runs, so the cost is that of the values written
// and the runs passed.
extern "C" SEXP velquor_expand_runs(SEXP chains, SEXP nrow_, SEXP ncol_, SEXP rows, SEXP cols) {
    const R_xlen_t nrow = Rf_asInteger(nrow_), ncol = Rf_asInteger(ncol_);
    const R_xlen_t n_chains = XLENGTH(chains), n_rows = XLENGTH(rows);
    const int *r = INTEGER(rows);
    for (R_xlen_t i = 0; i < n_rows; ++i)
        if (r[i] < 1 || r[i] > nrow || (i > 0 && r[i] <= r[i - 1]))
            Rf_error("kept rows must rise within 1..%d", static_cast<int>(nrow));
    const bool all = Rf_isNull(cols);
    const R_xlen_t n_cols = all ? ncol : XLENGTH(cols);
    const int *c = all ? nullptr : INTEGER(cols);
    for (R_xlen_t j = 0; j < n_cols; ++j)
        if (!all && (c[j] < 1 || c[j] > ncol)) Rf_error("columns must lie within 1..%d", static_cast<int>(ncol));
    for (R_xlen_t k = 0; k < n_chains; ++k) {
        SEXP ch = VECTOR_ELT(chains, k);
        if (TYPEOF(ch) != VECSXP || XLENGTH(ch) < 2 || !Rf_isInteger(VECTOR_ELT(ch, 0)) ||
            !Rf_isInteger(VECTOR_ELT(ch, 1)) || XLENGTH(VECTOR_ELT(ch, 0)) != XLENGTH(VECTOR_ELT(ch, 1)))
            Rf_error("chain %d: its runs are damaged", static_cast<int>(k + 1));
    }
    const R_xlen_t out_rows = n_chains * n_rows;
    SEXP out = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(out_rows), static_cast<int>(n_cols)));
    int *o = INTEGER(out);
    for (R_xlen_t k = 0; k < n_chains; ++k) {
        SEXP ch = VECTOR_ELT(chains, k);
        const int *start = INTEGER(VECTOR_ELT(ch, 0)), *value = INTEGER(VECTOR_ELT(ch, 1));
        const R_xlen_t n_runs = XLENGTH(VECTOR_ELT(ch, 0));
        for (R_xlen_t j = 0; j < n_cols; ++j) {
            const R_xlen_t col = all ? j : c[j] - 1;
            const long long first = static_cast<long long>(col) * nrow + 1;
            // The column's first run starts at its first row.
            R_xlen_t run = std::lower_bound(start, start + n_runs, first) - start;
            if (n_rows > 0 && (run >= n_runs || start[run] != first))
                Rf_error("chain %d: its runs are damaged", static_cast<int>(k + 1));
            int *to = o + j * out_rows + k * n_rows;
            for (R_xlen_t i = 0; i < n_rows; ++i) {
                const long long at = first + r[i] - 1;
                while (run + 1 < n_runs && start[run + 1] <= at) ++run;
                to[i] = value[run];
            }
        }
    }
    UNPROTECT(1);
    return out;
}
