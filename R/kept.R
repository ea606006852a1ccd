# A fit holds every iteration of its chains; the burn-in and thinning of
# the run (or of read_fit()) are only the defaults of what the summaries,
# answers and plots use, and each of them takes its own.
#
# Each chain holds its draws (iterations x 10) as a plain matrix and its
# sources, groups and colonisation days as runs of equal values down each
# patient's column (class velquor_runs, runs.cpp): from one iteration to the
# next the network changes in few patients, so this is a small part of the
# dense matrices, and the kept rows are written out of it at about the
# cost of copying them. Answers read the chains through the accessors
# below only, never a chain's fields.

network_matrices <- c("sources", "groups", "days")

kept_rows <- function(fit, burnin = NULL, thin = NULL) {
  check_fit(fit, need_data = FALSE)
  iteration <- fit$chains[[1]]$iteration
  # A fit's own defaults may be unknown (NA); what the caller gives is checked.
  if (is.null(burnin)) burnin <- known_or(fit$settings$burnin, 0L)
  if (is.null(thin)) thin <- known_or(fit$settings$thin, 1L)
  burnin <- check_count(burnin, "burnin")
  thin <- check_count(thin, "thin", min = 1)
  rows <- which(iteration > burnin & (iteration - burnin - 1L) %% thin == 0L)
  if (length(rows) == 0) {
    input_error(sprintf("burnin (%d) leaves none of the %d iterations of the chains",
                        burnin, length(iteration)))
  }
  rows
}

known_or <- function(x, default) if (is.null(x) || identical(is.na(x), TRUE)) default else x

# The chains cut to their kept iterations, with plain matrices.
kept_chains <- function(fit, burnin = NULL, thin = NULL) {
  rows <- kept_rows(fit, burnin, thin)
  lapply(fit$chains, function(ch) {
    ch$iteration <- ch$iteration[rows]
    ch$draws <- ch$draws[rows, , drop = FALSE]
    for (m in network_matrices) {
      if (!is.null(ch[[m]])) ch[[m]] <- expand_runs(list(as_runs(ch[[m]])), rows)
    }
    ch
  })
}

# The chains cut to their kept iterations and draws alone: what the
# summaries and trace plots need, without writing out the network.
kept_draws <- function(fit, burnin = NULL, thin = NULL) {
  rows <- kept_rows(fit, burnin, thin)
  lapply(fit$chains, function(ch) {
    list(iteration = ch$iteration[rows], draws = ch$draws[rows, , drop = FALSE])
  })
}

# One of the chains' matrices, kept iterations of all chains stacked.
pooled <- function(fit, what, burnin = NULL, thin = NULL) {
  pooled_patients(fit, what, NULL, burnin, thin)
}

# The same for some patients only (their columns, by number or label; NULL
# for all): an answer over a large ward can go through it patient by
# patient, and never hold the whole matrix.
pooled_patients <- function(fit, what, patients, burnin = NULL, thin = NULL) {
  what <- arg_choice(what, c("draws", network_matrices), "what")
  if (identical(what, "days")) need_days(fit)
  rows <- kept_rows(fit, burnin, thin)
  if (what == "draws") {
    return(do.call(rbind, lapply(fit$chains, function(ch) ch$draws[rows, , drop = FALSE])))
  }
  expand_runs(chain_runs(fit, what), rows, patients)
}

# The runs of `what` of every chain, of equal sizes.
chain_runs <- function(fit, what) {
  runs <- lapply(fit$chains, function(ch) as_runs(ch[[what]]))
  for (r in runs) {
    if (!inherits(r, "velquor_runs") || r$nrow != runs[[1]]$nrow || r$ncol != runs[[1]]$ncol) {
      input_error("the chains of a fit must hold the same iterations of the same patients")
    }
  }
  runs
}

# For each patient and each value his column of `what` ("sources",
# "groups" or "days") takes in the kept iterations: the number of kept
# iterations of all chains in which it does (patient, value, count; by
# patient, then value), counted from the runs without writing out a
# matrix. `total` is the number of kept iterations in all.
kept_values <- function(fit, what, burnin = NULL, thin = NULL) {
  what <- arg_choice(what, network_matrices, "what")
  if (identical(what, "days")) need_days(fit)
  rows <- kept_rows(fit, burnin, thin)
  runs <- chain_runs(fit, what)
  out <- .Call(C_velquor_count_runs, runs, runs[[1]]$nrow, runs[[1]]$ncol, as.integer(rows))
  out <- as.data.frame(out)
  attr(out, "total") <- length(rows) * length(runs)
  out
}

# Fits of traces with no days files (older runs) have no colonisation days.
has_days <- function(fit) all(vapply(fit$chains, function(ch) !is.null(ch$days), logical(1)))

need_days <- function(fit) {
  if (!has_days(fit)) {
    input_error("this fit holds no colonisation days: its traces have no days files beside them (a run of an older velquor); run the chains again to have them")
  }
}

# A chain as the fit holds it: its dense per-patient matrices (of a reading,
# or of a fit built by hand) become runs. The accessors take a chain that
# still has dense matrices too (a fit put together without
# new_velquor_fit()).
compact_chain <- function(ch) {
  for (m in network_matrices) {
    if (!is.null(ch[[m]])) ch[[m]] <- as_runs(ch[[m]])
  }
  ch
}

as_runs <- function(x) if (is.matrix(x)) compact_matrix(x) else x

compact_matrix <- function(m) {
  if (!is.integer(m)) storage.mode(m) <- "integer"
  new_runs(.Call(C_velquor_compact_matrix, m), nrow(m), ncol(m), colnames(m))
}

# Runs of a matrix: run k holds value[k] from the column-major position
# start[k] (from 1) to the next run's start; each column starts a run.
new_runs <- function(runs, nrow, ncol, colnames = NULL) {
  structure(list(start = runs$start, value = runs$value, nrow = as.integer(nrow),
                 ncol = as.integer(ncol), colnames = colnames),
            class = "velquor_runs")
}

# The kept rows of runs of several chains (of equal sizes), stacked, for
# the columns `cols` (numbers or labels; NULL for all).
expand_runs <- function(runs, rows, cols = NULL) {
  first <- runs[[1]]
  labels <- first$colnames
  if (is.character(cols)) {
    at <- match(cols, labels)
    if (anyNA(at)) input_error(sprintf("unknown patient %s", cols[is.na(at)][1]))
    cols <- at
  }
  if (!is.null(cols)) {
    cols <- as.integer(cols)
    if (anyNA(cols) || any(cols < 1L | cols > first$ncol)) {
      input_error(sprintf("patients must be numbers from 1 to %d or their labels", first$ncol))
    }
  }
  out <- .Call(C_velquor_expand_runs, runs, first$nrow, first$ncol, as.integer(rows), cols)
  if (!is.null(labels)) colnames(out) <- if (is.null(cols)) labels else labels[cols]
  out
}

# The first `rows` rows of runs.
head_runs <- function(x, rows) {
  if (rows >= x$nrow) return(x)
  col <- (x$start - 1L) %/% x$nrow
  row <- (x$start - 1L) %% x$nrow
  keep <- row < rows
  new_runs(list(start = as.integer(col[keep] * rows + row[keep] + 1L), value = x$value[keep]),
           rows, x$ncol, x$colnames)
}

# Runs of the rows of `a` and then those of `b` (a chain and its
# continuation): a run that goes on across the join is one run.
join_runs <- function(a, b) {
  if (a$ncol != b$ncol) input_error("parts of a chain must hold the same patients")
  if (b$nrow == 0L) return(a)
  if (a$nrow == 0L) return(b)
  col_a <- (a$start - 1L) %/% a$nrow
  col_b <- (b$start - 1L) %/% b$nrow
  row_a <- (a$start - 1L) %% a$nrow
  row_b <- (b$start - 1L) %% b$nrow + a$nrow
  # Each column of b starts with a run, which goes on a's last one when
  # their values are equal.
  last_a <- c(which(diff(col_a) != 0L), length(col_a))
  first_b <- c(1L, which(diff(col_b) != 0L) + 1L)
  drop <- first_b[b$value[first_b] == a$value[last_a]]
  if (length(drop) > 0) {
    col_b <- col_b[-drop]
    row_b <- row_b[-drop]
    value_b <- b$value[-drop]
  } else {
    value_b <- b$value
  }
  col <- c(col_a, col_b)
  row <- c(row_a, row_b)
  o <- order(col, row, method = "radix")
  n <- a$nrow + b$nrow
  if (as.numeric(n) * a$ncol >= .Machine$integer.max) {
    abort("velquor_memory_error", sprintf("a chain of %d iterations of %d patients is too large to hold", n, a$ncol))
  }
  new_runs(list(start = as.integer(col[o] * n + row[o] + 1L), value = c(a$value, value_b)[o]),
           n, a$ncol, a$colnames)
}

#' A chain's compact matrices
#'
#' A fit holds each chain's sources, groups and colonisation days
#' (`fit$chains[[k]]$sources`, `$groups`, `$days`) as runs of equal values
#' down each patient's column: from one iteration to the next the network
#' changes in few patients, so this takes a small part of the memory of the
#' whole matrices. `as.matrix()` gives the whole matrix (iterations by
#' patients); the answers read the fit without it.
#'
#' @param x A compact matrix of a fit's chain.
#' @param ... Not used.
#' @return `as.matrix()`: an integer matrix, iterations by patients, its
#'   columns named by patient.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 100, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' fit$chains[[1]]$days
#' dim(as.matrix(fit$chains[[1]]$days))
#' @name velquor_runs
#' @export
as.matrix.velquor_runs <- function(x, ...) expand_runs(list(x), seq_len(x$nrow))

#' @rdname velquor_runs
#' @export
print.velquor_runs <- function(x, ...) {
  cat(sprintf("A compact %d x %d matrix (iterations x patients) in %d runs of equal values, %.1f%% of its values\n",
              x$nrow, x$ncol, length(x$start),
              if (x$nrow * x$ncol > 0) 100 * length(x$start) / (as.numeric(x$nrow) * x$ncol) else 0))
  invisible(x)
}

#' Burn-in and thinning
#'
#' Every function that keeps part of a chain's iterations takes `burnin`
#' (the number of leading iterations to leave out) and `thin` (keep every
#' `thin`-th of the rest), and `NULL`, the default of both everywhere, means
#' "the choice already made":
#'
#' * [velquor_mcmc()], [continue_mcmc()] and [read_fit()] make the fit's
#'   own choice unless given: a tenth of the iterations, but at least the
#'   1,000 of the rate updates' warm-up and at most half, and every one of
#'   the rest. A chain of the exact kernel reaches its stationary law in
#'   far fewer iterations than that from the default start, so the longer
#'   burn-in of half the run would only discard draws.
#' * Summaries, answers, plots and the report ([summary.velquor_fit()],
#'   [who_colonised_whom()], [plot_traces()], [velquor_report()] and the
#'   others) use the fit's own choice unless given theirs; a fit holds every
#'   iteration, so any choice can be made afterwards.
#' * [read_trace()] and [read_days()] read a file, not a fit: `NULL` keeps
#'   every line.
#'
#' @name burnin_thin
NULL

# The fit's own burn-in of a run of `iter` iterations: a tenth, within the
# warm-up of the slice widths (which it then holds whole) and half of the
# run (short runs keep the second half).
default_burnin <- function(iter) {
  as.integer(min(iter %/% 2L, max(default_warmup, iter %/% 10L)))
}
