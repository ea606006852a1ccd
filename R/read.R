#' Read a trace file
#'
#' Reads the trace a run writes: one tab-separated line per iteration with
#' the parameters `p`, `z`, `beta`, `gamma`, `gamma_G`, `tpar`, the counts
#' `n_imports`, `n_acq`, `n_groups`, the log-likelihood `loglik`, then every
#' patient's source and every patient's group. The file is read in one pass
#' with typed columns, so a trace of 10,000 iterations of 2,000 patients
#' loads in a few seconds.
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
  if (!file.exists(file)) stop(sprintf("trace file not found: %s", file), call. = FALSE)
  n_fields <- length(trace_columns) + 2L * num_patients
  what <- c(rep(list(double()), length(trace_columns)),
            rep(list(integer()), 2L * num_patients))
  cols <- tryCatch(
    scan(file, what = what, sep = "\t", skip = burnin, quiet = TRUE,
         multi.line = FALSE),
    error = function(e) {
      stop(sprintf("trace file %s does not hold %d fields per line of numbers (%d patients): %s",
                   file, n_fields, num_patients, conditionMessage(e)), call. = FALSE)
    })
  n <- length(cols[[1]])
  keep <- seq_len(n)
  if (thin > 1) keep <- keep[keep %% thin == 1L]
  pick <- function(j, type) {
    values <- unlist(cols[j], use.names = FALSE)
    m <- matrix(if (is.null(values)) vector(type) else values, nrow = n, ncol = length(j))
    if (thin > 1) m <- m[keep, , drop = FALSE]
    storage.mode(m) <- type
    m
  }
  draws <- pick(seq_along(trace_columns), "double")
  colnames(draws) <- trace_columns
  pat <- length(trace_columns) + seq_len(num_patients)
  sources <- pick(pat, "integer")
  groups <- pick(pat + num_patients, "integer")
  if (!is.null(pids)) colnames(sources) <- colnames(groups) <- pids
  list(iteration = as.integer(burnin + keep), draws = draws,
       sources = sources, groups = groups)
}

# Columns of a trace line before the per-patient fields.
trace_columns <- c("p", "z", "beta", "gamma", "gamma_G", "tpar",
                   "n_imports", "n_acq", "n_groups", "loglik")

# The parameters the sampler draws, in the order of `stepsd` after p and z.
walk_parameters <- c("beta", "gamma", "gamma_G", "tpar")

check_count <- function(x, name, min = 0) {
  if (length(x) != 1 || !is.numeric(x) || is.na(x) || x != round(x) || x < min) {
    stop(sprintf("%s must be one whole number, at least %d", name, min), call. = FALSE)
  }
  invisible(as.integer(x))
}

#' Rebuild a fit from kept trace files
#'
#' Reads the trace files of earlier chains of one study into a fit that the
#' summaries, answers and plots accept.
#'
#' @param files Trace files, one per chain, each of the same length.
#' @param data The [ward_data()] object the chains ran on.
#' @param genetic_model The genetic model of the run.
#' @param burnin,thin The default burn-in (half of the iterations unless
#'   given) and thinning of the fit's summaries, answers and plots; the fit
#'   holds every iteration.
#' @return A `velquor_fit` (see [velquor_mcmc()]) without `start` and
#'   with only the settings known from the files.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' refit <- read_fit(fit$settings$trace_files, ward_example$data, burnin = 100)
#' summary(refit)
#' @export
read_fit <- function(files, data, genetic_model = c("IS", "TD", "none"),
                     burnin = NULL, thin = 1) {
  if (!inherits(data, "ward_data")) stop("data must be a ward_data object", call. = FALSE)
  genetic_model <- match.arg(genetic_model)
  runs <- lapply(files, function(f) {
    c(read_trace(f, nrow(data$patients), pids = patient_labels(data)), list(trace = f))
  })
  lengths <- vapply(runs, function(r) nrow(r$draws), integer(1))
  if (length(unique(lengths)) > 1) {
    stop(sprintf("trace files of different lengths: %s", paste(lengths, collapse = ", ")),
         call. = FALSE)
  }
  burnin <- check_count(if (is.null(burnin)) lengths[1] %/% 2 else burnin, "burnin")
  thin <- check_count(thin, "thin", min = 1)
  new_velquor_fit(runs, data, start = NULL,
                  settings = list(genetic_model = genetic_model, augmode = NA_integer_,
                                  iter = lengths[1], burnin = burnin, thin = thin,
                                  out_dir = unique(dirname(files))))
}

new_velquor_fit <- function(runs, data, start, settings) {
  if (length(runs) == 0) stop("a fit needs at least one chain", call. = FALSE)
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
