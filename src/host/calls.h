// The .Call routines of the R package (registered in routines/init.cpp;
// defined in routines/calls.cpp, the trace reader in read_trace.cpp).
#ifndef VELQUOR_HOST_CALLS_H
#define VELQUOR_HOST_CALLS_H

#include <Rinternals.h>

extern "C" {

// The trace file's name for a path prefix (a string) and a run number.
SEXP velquor_trace_name(SEXP prefix, SEXP run_id);
// The days file's name, the same way.
SEXP velquor_days_name(SEXP prefix, SEXP run_id);

// Cuts a file (a string) after its first `lines` whole lines; TRUE when done.
SEXP velquor_cut_lines(SEXP file, SEXP lines);

// The outcome of the last run as a named list (kind, message, file, reason,
// iterations, stepsd, check_iteration, check_step, diagnostics: a chain
// part's counted lines as list(message, count)); clears it when `clear`
// is TRUE.
SEXP velquor_run_outcome(SEXP clear);

// A trace file (a string) of num_patients read whole, after the burn-in,
// thinned (three integers), the patients' labels (NULL or strings) naming
// the columns: list(draws, sources, groups, lines, incomplete, bad_line),
// see read_trace.cpp; with `days` TRUE, a days file: list(days, lines,
// incomplete, bad_line).
SEXP velquor_read_trace(SEXP file, SEXP num_patients, SEXP burnin, SEXP thin, SEXP labels,
                        SEXP days, SEXP runs);
// The whole lines of a file and the bytes after the last: c(lines,
// cut_bytes) as doubles, or NULL when the file cannot be read.
SEXP velquor_whole_lines(SEXP file);

// A fit's compact matrices (runs.cpp): an integer matrix as runs down its
// columns, and the kept rows of runs of several chains as one matrix.
SEXP velquor_compact_matrix(SEXP m);
SEXP velquor_expand_runs(SEXP chains, SEXP nrow, SEXP ncol, SEXP rows, SEXP cols);
// How many kept rows hold each value of each column, over the chains.
SEXP velquor_count_runs(SEXP chains, SEXP nrow, SEXP ncol, SEXP rows);
SEXP velquor_chain_pairs(SEXP chains, SEXP nrow, SEXP ncol, SEXP rows, SEXP cols, SEXP steps);

}

#endif
