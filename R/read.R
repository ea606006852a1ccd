#' Read a trace file
#'
#' Reads the trace a run writes: one tab-separated line per iteration with
#' the parameters `p`, `z`, `beta`, `gamma`, `gamma_G`, `tpar`, the counts
#' `n_imports`, `n_acq`, `n_groups`, the log-likelihood `loglik`, then every
#' patient's source and every patient's group. The file is read natively, so
#' a trace of 10,000 iterations of 2,000 patients loads in about a second. A
#' line counts only when it ends with a newline and holds all its fields: a
#' last line cut short (by a run that was stopped) is left out with a
#' warning, and any other line that does not hold its numbers is an error
#' naming the line.
#'
#' @param file Path of the trace file.
#' @param num_patients Number of patients of the run.
#' @param burnin Number of leading iterations to drop.
#' @param thin Keep every `thin`-th iteration after the burn-in.
#' @param pids Optional patient ids, used as column names of `sources` and
#'   `groups`.
#' @return A list with `iteration` (the iteration numbers kept), `draws` (a
#'   double matrix with one column per parameter, count and `loglik`),
#'   `sources` and `groups` (integer matrices, iterations by patients).
#' @examples
#' f <- tempfile()
#' writeLines(c("0.1\t0.8\t0.01\t0.1\t0.05\t0.8\t1\t1\t1\t-10.5\t1\t1\t1\t1",
#'              "0.2\t0.7\t0.02\t0.1\t0.05\t0.8\t1\t1\t1\t-11.5\t1\t1\t1\t1"), f)
#' read_trace(f, num_patients = 2)$draws
#' @export
read_trace <- function(file, num_patients, burnin = 0, thin = 1, pids = NULL) {
  check_count(num_patients, "num_patients", min = 0)
  check_count(burnin, "burnin", min = 0)
  check_count(thin, "thin", min = 1)
  if (!file.exists(file)) trace_abort(sprintf("trace file not found: %s", file))
  n_fields <- length(trace_columns) + 2L * num_patients
  cols <- .Call(C_velquor_read_trace, file, as.integer(num_patients), as.integer(burnin),
                as.integer(thin))
  if (is.null(cols) || cols$bad_line == -1) {
    trace_abort(sprintf("trace file %s cannot be read", file))
  }
  if (cols$bad_line == -2) abort("velquor_memory_error", sprintf("not enough memory to read %s", file))
  if (cols$bad_line > 0) {
    trace_abort(sprintf("trace file %s does not hold %d fields per line of numbers (%d patients): line %.0f",
                        file, n_fields, num_patients, cols$bad_line))
  }
  if (cols$incomplete) {
    warning(sprintf("trace file %s ends in an incomplete line, left out; %.0f whole lines kept",
                    file, cols$lines), call. = FALSE)
  }
  keep <- seq_len(nrow(cols$draws))
  draws <- cols$draws
  colnames(draws) <- trace_columns
  sources <- cols$sources
  groups <- cols$groups
  if (!is.null(pids)) colnames(sources) <- colnames(groups) <- pids
  list(iteration = as.integer(burnin + 1L + (keep - 1L) * thin), draws = draws,
       sources = sources, groups = groups)
}

# Columns of a trace line before the per-patient fields.
trace_columns <- c("p", "z", "beta", "gamma", "gamma_G", "tpar",
                   "n_imports", "n_acq", "n_groups", "loglik")

# The parameters the sampler draws, in the order of `stepsd` after p and z.
walk_parameters <- c("beta", "gamma", "gamma_G", "tpar")

check_count <- function(x, name, min = 0) {
  if (length(x) != 1 || !is.numeric(x) || is.na(x) || x != round(x) || x < min) {
    input_error(sprintf("%s must be one whole number, at least %d", name, min))
  }
  invisible(as.integer(x))
}

#' Rebuild a fit from kept trace files
#'
#' Reads the trace files of earlier chains of one study (for example with
#' another burn-in or thinning than the run used) into a fit that the
#' summaries, answers and plots accept.
#'
#' @param files Trace files, one per chain, each of the same length.
#' @param data The [ward_data()] object the chains ran on.
#' @param genetic_model The genetic model of the run.
#' @inheritParams read_trace
#' @return A `velquor_fit` (see [velquor_mcmc()]) without `start` and
#'   with only the settings known from the files.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' refit <- read_fit(fit$settings$trace_files, ward_example$data, burnin = 100)
#' summary(refit)
#' @export
read_fit <- function(files, data, genetic_model = c("IS", "TD", "none"),
                     burnin = 0, thin = 1) {
  if (!inherits(data, "ward_data")) input_error("data must be a ward_data object")
  genetic_model <- match.arg(genetic_model)
  runs <- lapply(files, function(f) {
    c(read_trace(f, nrow(data$patients), burnin, thin, pids = data$patients$pid),
      list(trace = f))
  })
  lengths <- vapply(runs, function(r) nrow(r$draws), integer(1))
  if (length(unique(lengths)) > 1) {
    trace_abort(sprintf("trace files of different lengths: %s", paste(lengths, collapse = ", ")))
  }
  new_velquor_fit(runs, data, start = NULL,
                  settings = list(genetic_model = genetic_model, augmode = NA_integer_,
                                  iter = NA_integer_, burnin = as.integer(burnin),
                                  thin = as.integer(thin),
                                  out_dir = unique(dirname(files))))
}

new_velquor_fit <- function(runs, data, start, settings) {
  if (length(runs) == 0) input_error("a fit needs at least one chain")
  settings$chains <- length(runs)
  settings$trace_files <- vapply(runs, `[[`, "", "trace")
  structure(list(chains = runs, data = data, start = start, settings = settings),
            class = "velquor_fit")
}

# Writes a trace in the sampler's own format; tests build fits from it.
write_trace <- function(file, draws, sources, groups) {
  par <- matrix(sprintf("%.8f", draws[, 1:6]), nrow(draws))
  cnt <- matrix(sprintf("%d", as.integer(draws[, 7:9])), nrow(draws))
  ll <- sprintf("%.6f", draws[, 10])
  fields <- cbind(par, cnt, ll, matrix(sprintf("%d", sources), nrow(draws)),
                  matrix(sprintf("%d", groups), nrow(draws)))
  writeLines(apply(fields, 1, paste, collapse = "\t"), file)
  invisible(file)
}
