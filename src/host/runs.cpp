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

// A list of `values` named by `names` (ended by ""), left unprotected.
SEXP named_list(const char **names, const SEXP *values) {
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    for (int k = 0; names[k][0] != '\0'; ++k) SET_VECTOR_ELT(out, k, values[k]);
    UNPROTECT(1);
    return out;
}

SEXP runs_list(SEXP start, SEXP value) {
    const char *names[] = {"start", "value", ""};
    const SEXP values[] = {start, value};
    return named_list(names, values);
}

// The checks every routine over the runs makes before reading them (each
// raises before anything is allocated): kept rows rising within 1..nrow,
// and every chain a list(start, value) of integer vectors of one length.
void check_kept_rows(const int *r, R_xlen_t n_rows, R_xlen_t nrow) {
    for (R_xlen_t i = 0; i < n_rows; ++i)
        if (r[i] < 1 || r[i] > nrow || (i > 0 && r[i] <= r[i - 1]))
            Rf_error("kept rows must rise within 1..%d", static_cast<int>(nrow));
}

void check_chain_runs(SEXP chains) {
    for (R_xlen_t k = 0; k < XLENGTH(chains); ++k) {
        SEXP ch = VECTOR_ELT(chains, k);
        if (TYPEOF(ch) != VECSXP || XLENGTH(ch) < 2 || !Rf_isInteger(VECTOR_ELT(ch, 0)) ||
            !Rf_isInteger(VECTOR_ELT(ch, 1)) || XLENGTH(VECTOR_ELT(ch, 0)) != XLENGTH(VECTOR_ELT(ch, 1)))
            Rf_error("chain %d: its runs are damaged", static_cast<int>(k + 1));
    }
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
    check_kept_rows(r, n_rows, nrow);
    const bool all = Rf_isNull(cols);
    const R_xlen_t n_cols = all ? ncol : XLENGTH(cols);
    const int *c = all ? nullptr : INTEGER(cols);
    for (R_xlen_t j = 0; j < n_cols; ++j)
        if (!all && (c[j] < 1 || c[j] > ncol)) Rf_error("columns must lie within 1..%d", static_cast<int>(ncol));
    check_chain_runs(chains);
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

namespace {

struct ValueCount {
    int value;
    double count;
};

// The runs of column `col` of one chain: [first, last) of its runs.
void column_runs(const int *start, R_xlen_t n_runs, R_xlen_t nrow, R_xlen_t col, R_xlen_t &first,
                 R_xlen_t &last) {
    const long long from = static_cast<long long>(col) * nrow + 1;
    first = std::lower_bound(start, start + n_runs, from) - start;
    last = std::lower_bound(start + first, start + n_runs, from + nrow) - start;
}

}  // namespace

// chains and nrow, ncol as velquor_expand_runs; rows: the kept rows (from
// 1, ascending).  Returns list(patient, value, count): for every column
// and every value it takes in a kept row of any chain, the number of kept
// rows in which it does, by column and value.  Each run counts the kept
// rows it covers, so the cost is that of the runs, not of the rows.
extern "C" SEXP velquor_count_runs(SEXP chains, SEXP nrow_, SEXP ncol_, SEXP rows) {
    const R_xlen_t nrow = Rf_asInteger(nrow_), ncol = Rf_asInteger(ncol_);
    const R_xlen_t n_chains = XLENGTH(chains), n_rows = XLENGTH(rows);
    const int *r = INTEGER(rows);
    check_kept_rows(r, n_rows, nrow);
    check_chain_runs(chains);
    // kept_to[i]: the kept rows among rows 1..i.
    int *kept_to = reinterpret_cast<int *>(R_alloc(static_cast<size_t>(nrow) + 1, sizeof(int)));
    for (R_xlen_t i = 0, at = 0; i <= nrow; ++i) {
        while (at < n_rows && r[at] <= i) ++at;
        kept_to[i] = static_cast<int>(at);
    }
    // Scratch for one column's runs of every chain (R's memory: an error
    // frees it).
    R_xlen_t widest = 0;
    for (R_xlen_t j = 0; j < ncol; ++j) {
        R_xlen_t runs = 0;
        for (R_xlen_t k = 0; k < n_chains; ++k) {
            SEXP ch = VECTOR_ELT(chains, k);
            R_xlen_t first, last;
            column_runs(INTEGER(VECTOR_ELT(ch, 0)), XLENGTH(VECTOR_ELT(ch, 0)), nrow, j, first, last);
            runs += last - first;
        }
        widest = std::max(widest, runs);
    }
    ValueCount *pairs = reinterpret_cast<ValueCount *>(R_alloc(static_cast<size_t>(std::max<R_xlen_t>(widest, 1)), sizeof(ValueCount)));

    // Two passes: the number of values found, then the values.
    SEXP patient = R_NilValue, value = R_NilValue, count = R_NilValue;
    R_xlen_t found = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            patient = PROTECT(Rf_allocVector(INTSXP, found));
            value = PROTECT(Rf_allocVector(INTSXP, found));
            count = PROTECT(Rf_allocVector(REALSXP, found));
        }
        R_xlen_t out = 0;
        for (R_xlen_t j = 0; j < ncol; ++j) {
            R_xlen_t used = 0;
            for (R_xlen_t k = 0; k < n_chains; ++k) {
                SEXP ch = VECTOR_ELT(chains, k);
                const int *start = INTEGER(VECTOR_ELT(ch, 0)), *val = INTEGER(VECTOR_ELT(ch, 1));
                const R_xlen_t n_runs = XLENGTH(VECTOR_ELT(ch, 0));
                R_xlen_t first, last;
                column_runs(start, n_runs, nrow, j, first, last);
                for (R_xlen_t q = first; q < last; ++q) {
                    // Rows (from 1) from..to of the column.
                    const R_xlen_t from = start[q] - j * nrow;
                    const R_xlen_t to = (q + 1 < last ? start[q + 1] - j * nrow : nrow + 1) - 1;
                    const int kept = kept_to[to] - kept_to[from - 1];
                    if (kept > 0) pairs[used++] = ValueCount{val[q], static_cast<double>(kept)};
                }
            }
            std::sort(pairs, pairs + used,
                      [](const ValueCount &a, const ValueCount &b) { return a.value < b.value; });
            for (R_xlen_t q = 0; q < used;) {
                R_xlen_t e = q;
                double total = 0;
                for (; e < used && pairs[e].value == pairs[q].value; ++e) total += pairs[e].count;
                if (pass == 1) {
                    INTEGER(patient)[out] = static_cast<int>(j + 1);
                    INTEGER(value)[out] = pairs[q].value;
                    REAL(count)[out] = total;
                }
                ++out;
                q = e;
            }
        }
        found = out;
    }
    const char *names[] = {"patient", "value", "count", ""};
    const SEXP values[] = {patient, value, count};
    SEXP result = named_list(names, values);
    UNPROTECT(3);
    return result;
}

// chains, nrow, ncol and rows as velquor_count_runs; cols: the columns
// (from 1) of the patients that can be colonised, whose sources name
// patients (from 1, 0 when not colonised); steps: the pointer doublings
// that find a chain's importation.  Returns list(i, j, x): for each pair
// of those columns (i <= j, positions in cols from 1, by j then i; i == j
// included) that is in one transmission chain in some kept row, the
// number of kept rows in which it is.  Each kept row of each chain is read
// from the runs once, its chains found and their pairs counted into one
// triangle of counts: memory is that triangle, not a block of rows.
extern "C" SEXP velquor_chain_pairs(SEXP chains, SEXP nrow_, SEXP ncol_, SEXP rows, SEXP cols,
                                    SEXP steps_) {
    const R_xlen_t nrow = Rf_asInteger(nrow_), ncol = Rf_asInteger(ncol_);
    const R_xlen_t n_chains = XLENGTH(chains), n_rows = XLENGTH(rows), m = XLENGTH(cols);
    const int steps = Rf_asInteger(steps_);
    const int *r = INTEGER(rows), *c = INTEGER(cols);
    check_kept_rows(r, n_rows, nrow);
    for (R_xlen_t j = 0; j < m; ++j)
        if (c[j] < 1 || c[j] > ncol) Rf_error("columns must lie within 1..%d", static_cast<int>(ncol));
    check_chain_runs(chains);
    const size_t cells = static_cast<size_t>(m) * (static_cast<size_t>(m) + 1) / 2;
    // Scratch in R's memory: an error frees it.
    const size_t mm = static_cast<size_t>(std::max<R_xlen_t>(m, 1));
    int *count = reinterpret_cast<int *>(R_alloc(std::max<size_t>(cells, 1), sizeof(int)));
    std::fill(count, count + cells, 0);
    int *pos = reinterpret_cast<int *>(R_alloc(static_cast<size_t>(ncol) + 1, sizeof(int)));
    std::fill(pos, pos + ncol + 1, -1);
    for (R_xlen_t j = 0; j < m; ++j) pos[c[j]] = static_cast<int>(j);
    R_xlen_t *run = reinterpret_cast<R_xlen_t *>(R_alloc(mm, sizeof(R_xlen_t)));
    int *val = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    int *parent = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    int *up = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    int *head = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    int *next = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    int *tail = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    int *members = reinterpret_cast<int *>(R_alloc(mm, sizeof(int)));
    for (R_xlen_t k = 0; k < n_chains; ++k) {
        SEXP ch = VECTOR_ELT(chains, k);
        const int *start = INTEGER(VECTOR_ELT(ch, 0)), *value = INTEGER(VECTOR_ELT(ch, 1));
        const R_xlen_t n_runs = XLENGTH(VECTOR_ELT(ch, 0));
        for (R_xlen_t j = 0; j < m; ++j) {
            const long long first = static_cast<long long>(c[j] - 1) * nrow + 1;
            run[j] = std::lower_bound(start, start + n_runs, first) - start;
            if (n_rows > 0 && (run[j] >= n_runs || start[run[j]] != first))
                Rf_error("chain %d: its runs are damaged", static_cast<int>(k + 1));
        }
        for (R_xlen_t i = 0; i < n_rows; ++i) {
            for (R_xlen_t j = 0; j < m; ++j) {
                const long long at = static_cast<long long>(c[j] - 1) * nrow + r[i];
                R_xlen_t q = run[j];
                while (q + 1 < n_runs && start[q + 1] <= at) ++q;
                run[j] = q;
                val[j] = value[q];
            }
            // A source outside the columns, or not colonised in the row (not
            // a state the sampler keeps), ends the chain at its patient.
            for (R_xlen_t j = 0; j < m; ++j) {
                if (val[j] <= 0) continue;
                const int p = val[j] <= ncol ? pos[val[j]] : -1;
                parent[j] = p >= 0 && val[p] > 0 ? p : static_cast<int>(j);
            }
            for (int s = 0; s < steps; ++s) {
                bool same = true;
                for (R_xlen_t j = 0; j < m; ++j) {
                    if (val[j] <= 0) continue;
                    up[j] = parent[parent[j]];
                    same = same && up[j] == parent[j];
                }
                if (same) break;
                for (R_xlen_t j = 0; j < m; ++j)
                    if (val[j] > 0) parent[j] = up[j];
            }
            // The members of each chain, in column order.
            for (R_xlen_t j = 0; j < m; ++j) head[j] = -1;
            for (R_xlen_t j = 0; j < m; ++j) {
                if (val[j] <= 0) continue;
                const int root = parent[j];
                next[j] = -1;
                if (head[root] < 0) head[root] = static_cast<int>(j);
                else next[tail[root]] = static_cast<int>(j);
                tail[root] = static_cast<int>(j);
            }
            for (R_xlen_t g = 0; g < m; ++g) {
                int size = 0;
                for (int j = head[g]; j >= 0; j = next[j]) members[size++] = j;
                for (int b = 0; b < size; ++b) {
                    int *col = count + static_cast<size_t>(members[b]) * (members[b] + 1) / 2;
                    for (int a = 0; a <= b; ++a) ++col[members[a]];
                }
            }
        }
    }
    R_xlen_t found = 0;
    for (size_t q = 0; q < cells; ++q) found += count[q] > 0;
    SEXP i_out = PROTECT(Rf_allocVector(INTSXP, found));
    SEXP j_out = PROTECT(Rf_allocVector(INTSXP, found));
    SEXP x_out = PROTECT(Rf_allocVector(REALSXP, found));
    R_xlen_t out = 0;
    for (R_xlen_t j = 0; j < m; ++j) {
        const int *col = count + static_cast<size_t>(j) * (j + 1) / 2;
        for (R_xlen_t i = 0; i <= j; ++i) {
            if (col[i] == 0) continue;
            INTEGER(i_out)[out] = static_cast<int>(i + 1);
            INTEGER(j_out)[out] = static_cast<int>(j + 1);
            REAL(x_out)[out++] = col[i];
        }
    }
    const char *names[] = {"i", "j", "x", ""};
    const SEXP values[] = {i_out, j_out, x_out};
    SEXP result = named_list(names, values);
    UNPROTECT(3);
    return result;
}
