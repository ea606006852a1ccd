#' Read a trace file
#'
#' Reads the trace a run writes: one tab-separated line per iteration with
#' the parameters `p`, `z`, `beta`, `gamma`, `gamma_G`, `tpar`, the counts
#' `n_imports`, `n_acq`, `n_groups`, the log-likelihood `loglik`, then every
#' patient's source and every patient's group. The file is read natively, so
#' a trace of 10,000 iterations of 2,000 patients loads in under half a
#' second.
#'
#' A line counts only when it ends in a newline and holds its
#' 10 + 2 x `num_patients` fields, all numbers. An incomplete last line
#' (what a killed chain or a full disk leaves) is dropped with a warning
#' naming the file and the number of whole lines kept; any other line that
#' breaks the rule, in the burn-in too, is an error naming the file and the
#' line.
#'
#' @param file Path of the trace file.
#' @param num_patients Number of patients of the run.
#' @param burnin,thin Number of leading iterations to drop and the thinning
#'   of the rest; `NULL` (the default) keeps every line, see [burnin_thin].
#' @param pids Optional patient ids, one per patient, used as column names
#'   of `sources` and `groups`.
#' @return A list with `iteration` (the iteration numbers kept), `draws` (a
#'   double matrix with one column per parameter, count and `loglik`),
#'   `sources` and `groups` (integer matrices, iterations by patients).
#' @examples
#' f <- tempfile()
#' writeLines(c("0.1\t0.8\t0.01\t0.1\t0.05\t0.8\t1\t1\t1\t-10.5\t1\t1\t1\t1",
#'              "0.2\t0.7\t0.02\t0.1\t0.05\t0.8\t1\t1\t1\t-11.5\t1\t1\t1\t1"), f)
#' read_trace(f, num_patients = 2)$draws
#' @export
read_trace <- function(file, num_patients, burnin = NULL, thin = NULL, pids = NULL) {
  cols <- read_columns(file, num_patients, burnin, thin, pids, days = FALSE, runs = FALSE)
  draws <- cols$draws
  colnames(draws) <- trace_columns
  list(iteration = kept_iterations(cols, nrow(draws)), draws = draws,
       sources = cols$sources, groups = cols$groups)
}

#' @describeIn read_trace Reads the days file a chain of [velquor_mcmc()]
#'   writes beside its trace (`WGS_daysk.txt` beside `WGS_mcmck.txt`): line
#'   `i` holds every patient's colonisation day (in study days, 0 when not
#'   colonised) at the iteration of the trace's line `i`, tab-separated.
#'   Its lines follow the same rules, with `num_patients` whole numbers to a
#'   line. Returns `iteration` and `days` (an integer matrix, iterations by
#'   patients).
#' @export
read_days <- function(file, num_patients, burnin = NULL, thin = NULL, pids = NULL) {
  cols <- read_columns(file, num_patients, burnin, thin, pids, days = TRUE, runs = FALSE)
  list(iteration = kept_iterations(cols, nrow(cols$days)), days = cols$days)
}

# The native reading of a trace or a days file, its faults raised; with
# `runs`, the per-patient columns come as runs (see R/kept.R), never as
# the whole matrices.
read_columns <- function(file, num_patients, burnin, thin, pids, days, runs) {
  check_path(file, "file")
  num_patients <- check_count(num_patients, "num_patients", min = 0)
  # A file has no run of its own to default to: NULL keeps every line.
  burnin <- check_count(if (is.null(burnin)) 0L else burnin, "burnin", min = 0)
  thin <- check_count(if (is.null(thin)) 1L else thin, "thin", min = 1)
  if (!is.null(pids) && length(pids) != num_patients) {
    input_error(sprintf("pids must hold num_patients (%d) ids, not %d", num_patients, length(pids)))
  }
  what <- if (days) "days file" else "trace file"
  if (!file.exists(file)) trace_abort(sprintf("%s not found: %s", what, file))
  # The columns are named natively: renaming them here would copy the matrices.
  # The routine refuses what it cannot read with an R error of its own.
  cols <- tryCatch(.Call(C_velquor_read_trace, file, num_patients, burnin, thin,
                         if (!is.null(pids)) as.character(pids), days, runs),
                   error = function(e) {
                     if (grepl("cannot allocate", conditionMessage(e), fixed = TRUE)) {
                       abort("velquor_memory_error", sprintf("not enough memory to read %s: %s",
                                                             file, conditionMessage(e)))
                     }
                     input_error(conditionMessage(e))
                   })
  if (is.null(cols) || cols$bad_line == -1) trace_abort(sprintf("%s %s cannot be read", what, file))
  if (cols$bad_line == -2) abort("velquor_memory_error", sprintf("not enough memory to read %s", file))
  leading <- if (days) 0L else length(trace_columns)
  n_fields <- leading + (if (days) 1L else 2L) * num_patients
  if (cols$bad_line > 0) {
    bad <- first_bad_line(file, cols$bad_line - 1, 1, n_fields, leading)
    trace_abort(sprintf("%s %s, line %.0f %s (a line holds %d numbers for %d patient%s)",
                        what, file, cols$bad_line, bad$problem, n_fields, num_patients,
                        if (num_patients == 1) "" else "s"))
  }
  if (cols$incomplete) {
    cut_bytes <- count_whole_lines(file)$cut_bytes
    warning(sprintf("%s %s ends in an incomplete line (%.0f bytes, no newline): dropped it and kept the %.0f whole line%s before it",
                    what, file, cut_bytes, cols$lines, if (cols$lines == 1) "" else "s"),
            call. = FALSE)
  }
  c(cols, list(burnin = burnin, thin = thin))
}

# The iterations of the first `n` kept lines of a reading.
kept_iterations <- function(cols, n) as.integer(cols$burnin + 1L + (seq_len(n) - 1L) * cols$thin)

# What counts as a line of a trace. A chain that is killed, or a disk that
# fills, leaves its last line cut anywhere, even inside a number: a group 30
# cut after its "3" still reads as a number. So:
# 1. a line counts only when it ends in a newline; the bytes after the last
#    newline are an incomplete line, dropped with a warning that names the
#    file and the number of whole lines kept;
# 2. a whole line holds 10 + 2 x num_patients tab-separated fields: ten
#    numbers (NaN and Inf are numbers: a log-likelihood can be -inf), then
#    whole numbers, no field empty or NA; any whole line that does not, in
#    the burn-in too, is an error naming the file and the line.
# A days file's lines follow the same rules with num_patients whole
# numbers and nothing before them.
# The native reader (src/host/read_trace.cpp) applies these rules; the
# functions below only describe a fault it found.

# The number of lines that end in a newline, and the bytes after the last.
# Counted natively; a file it cannot read is opened here, so that R says why.
count_whole_lines <- function(file) {
  counted <- .Call(C_velquor_whole_lines, file)
  if (!is.null(counted)) return(list(lines = counted[[1]], cut_bytes = counted[[2]]))
  con <- file(file, "rb")
  on.exit(close(con))
  lines <- 0
  cut_bytes <- 0
  repeat {
    chunk <- readBin(con, "raw", 2^22)
    if (length(chunk) == 0) break
    newlines <- which(chunk == as.raw(10L))
    lines <- lines + length(newlines)
    cut_bytes <- if (length(newlines) > 0) length(chunk) - newlines[length(newlines)]
                 else cut_bytes + length(chunk)
  }
  list(lines = lines, cut_bytes = cut_bytes)
}

# The first of `n` whole lines after line `skip` that breaks rule 2, and how.
first_bad_line <- function(file, skip, n, n_fields, leading = length(trace_columns)) {
  con <- file(file, "r")
  on.exit(close(con))
  if (skip > 0) readLines(con, n = skip, warn = FALSE)
  line <- skip
  while (n > 0) {
    chunk <- readLines(con, n = min(n, 10000), warn = FALSE)
    if (length(chunk) == 0) break
    n <- n - length(chunk)
    for (text in chunk) {
      line <- line + 1
      problem <- trace_line_problem(text, n_fields, leading)
      if (!is.null(problem)) return(list(line = line, problem = problem))
    }
  }
  list(line = line, problem = "could not be read")
}

trace_line_problem <- function(text, n_fields, leading = length(trace_columns)) {
  fields <- strsplit(text, "\t", fixed = TRUE)[[1]]
  if (endsWith(text, "\t")) fields <- c(fields, "")
  if (length(fields) != n_fields) return(sprintf("holds %d fields", length(fields)))
  number <- suppressWarnings(as.numeric(fields))
  head <- seq_along(fields) <= leading
  # As the native reader: no white space (it would hide an empty field), and
  # whole numbers written as plain digits that fit an R integer, not NA.
  whole <- grepl("^[-+]?[0-9]{1,10}$", fields) & abs(number) <= .Machine$integer.max
  bad <- which(fields == "" | grepl("^[[:space:]]|[[:space:]]$", fields) |
                 (is.na(number) & !is.nan(number)) | (!head & !whole))
  if (length(bad) == 0) return(NULL)
  sprintf("has field %d '%s', not a%s number", bad[1], fields[bad[1]],
          if (head[bad[1]]) "" else " whole")
}

# Columns of a trace line before the per-patient fields.
trace_columns <- c("p", "z", "beta", "gamma", "gamma_G", "tpar",
                   "n_imports", "n_acq", "n_groups", "loglik")

# The parameters the sampler draws, in the order of `stepsd` after p and z.
walk_parameters <- c("beta", "gamma", "gamma_G", "tpar")

# The one checker of a count or other whole number given to an R function:
# it must be a single finite whole number in [min, max], and comes back as
# an integer, so nothing beyond the integer range becomes NA on its way to
# the native side.
check_count <- function(x, name, min = 0, max = .Machine$integer.max) {
  if (!is.numeric(x) || is.factor(x) || length(x) != 1) {
    input_error(sprintf("%s must be one whole number, not %s", name, describe_arg(x)))
  }
  if (is.na(x) || !is.finite(x) || x != round(x)) {
    input_error(sprintf("%s must be one whole number, at least %s, not %s", name,
                        format_count(min), format(x)))
  }
  if (x < min) {
    input_error(sprintf("%s must be one whole number, at least %s, not %s", name,
                        format_count(min), format_count(x)))
  }
  if (x > max) {
    input_error(sprintf("%s must be one whole number, at most %s, not %s", name,
                        format_count(max), format_count(x)))
  }
  invisible(as.integer(x))
}

# One finite number in [lower, upper] (an open end where `open` says so).
check_number <- function(x, name, lower = -Inf, upper = Inf, open = c(FALSE, FALSE)) {
  if (!is.numeric(x) || is.factor(x) || length(x) != 1) {
    input_error(sprintf("%s must be one number, not %s", name, describe_arg(x)))
  }
  low_bad <- if (open[1]) x <= lower else x < lower
  high_bad <- if (open[2]) x >= upper else x > upper
  if (is.na(x) || !is.finite(x) || low_bad || high_bad) {
    range <- paste0(if (open[1]) "(" else "[", format(lower), ", ", format(upper),
                    if (open[2]) ")" else "]")
    input_error(sprintf("%s must be one finite number in %s, not %s", name, range, format(x)))
  }
  as.double(x)
}

# TRUE or FALSE, nothing else.
check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    input_error(sprintf("%s must be TRUE or FALSE, not %s", name,
                        if (is.logical(x) && length(x) == 1) "NA" else describe_arg(x)))
  }
  x
}

# One path: a single string, not NA or empty.
check_path <- function(x, name) {
  if (!is.character(x) || length(x) != 1 || is.na(x) || !nzchar(x)) {
    input_error(sprintf("%s must be one file path, not %s", name,
                        if (is.character(x) && length(x) == 1) dQuote(x, FALSE) else describe_arg(x)))
  }
  x
}

# What a wrong value is, for a message: its type and, when not one, its length.
describe_arg <- function(x) {
  what <- describe_value(x)
  if (!is.null(x) && length(x) != 1 && !is.data.frame(x)) what <- paste(what, "of length", length(x))
  what
}

#' Rebuild a fit from kept trace files
#'
#' Reads the trace files of earlier chains of one study into a fit that the
#' summaries, answers and plots accept. The days file beside each trace
#' (the one the run's manifest names, or `WGS_daysk.txt` beside
#' `WGS_mcmck.txt`) is read too when it is there; the fit of traces with no
#' days file (those of older runs) has no colonisation days, and the
#' answers that need them say so. Where a chain cut short left one file a
#' line longer than the other, the iterations both hold are read.
#'
#' @param files Trace files, one per chain, each of the same length.
#' @param data The [ward_data()] object the chains ran on.
#' @param genetic_model The genetic model of the run.
#' @param burnin,thin The fit's own burn-in and thinning, which its
#'   summaries, answers and plots use unless given theirs; `NULL` (the
#'   default) is that of [velquor_mcmc()] for runs of this length (a tenth,
#'   at least 1,000 and at most half) and 1, see [burnin_thin]. The fit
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
                     burnin = NULL, thin = NULL) {
  if (!inherits(data, "ward_data")) input_error("data must be a ward_data object")
  if (!is.character(files) || length(files) == 0 || anyNA(files)) {
    input_error(sprintf("files must be the paths of one or more trace files, not %s",
                        describe_arg(files)))
  }
  genetic_model <- arg_choice(genetic_model, c("IS", "TD", "none"), "genetic_model")
  runs <- lapply(files, function(f) {
    check_manifest(f)
    days <- days_file_of(f)
    c(read_chain_files(f, days, data), list(trace = f, days_file = days))
  })
  lengths <- vapply(runs, function(r) nrow(r$draws), integer(1))
  if (length(unique(lengths)) > 1) {
    trace_abort(sprintf("trace files of different lengths: %s", paste(lengths, collapse = ", ")))
  }
  burnin <- check_count(if (is.null(burnin)) default_burnin(lengths[1]) else burnin, "burnin")
  thin <- check_count(if (is.null(thin)) 1L else thin, "thin", min = 1)
  new_velquor_fit(runs, data, start = NULL,
                  settings = list(genetic_model = genetic_model, augmode = NA_integer_,
                                  iter = lengths[1], burnin = burnin, thin = thin,
                                  out_dir = unique(dirname(files))))
}

# A chain as a fit holds it (see R/kept.R), read from its trace and, when
# `days_file` is there, its days, both cut to the iterations both files
# hold.
read_chain_files <- function(trace, days_file, data) {
  n <- nrow(data$patients)
  pids <- patient_labels(data)
  cols <- read_columns(trace, n, 0, 1, NULL, days = FALSE, runs = TRUE)
  rows <- nrow(cols$draws)
  draws <- cols$draws
  colnames(draws) <- trace_columns
  ch <- list(iteration = seq_len(rows), draws = draws,
             sources = new_runs(cols$sources, rows, n, pids),
             groups = new_runs(cols$groups, rows, n, pids))
  if (is.null(days_file) || !file.exists(days_file)) return(ch)
  read <- read_columns(days_file, n, 0, 1, NULL, days = TRUE, runs = TRUE)
  days <- new_runs(read$days, read$lines, n, pids)
  common <- min(days$nrow, rows)
  if (rows > common) {
    ch$iteration <- ch$iteration[seq_len(common)]
    ch$draws <- ch$draws[seq_len(common), , drop = FALSE]
    for (m in c("sources", "groups")) ch[[m]] <- head_runs(ch[[m]], common)
  }
  ch$days <- head_runs(days, common)
  ch
}

# The days file of a trace: the one the manifest beside it names for the
# trace's chain, else the days file of the trace's number beside it; NULL
# when there is none.
days_file_of <- function(trace) {
  dir <- dirname(trace)
  chains <- read_manifest(dir)$chains
  name <- NULL
  if (!is.null(chains) && all(c("trace", "days") %in% names(chains))) {
    name <- chains$days[chains$trace %in% basename(trace)][1]
  }
  if (is.null(name) || is.na(name)) {
    parts <- strsplit(trace_name(0L), "0", fixed = TRUE)[[1]]
    base <- basename(trace)
    number <- substr(base, nchar(parts[1]) + 1L, nchar(base) - nchar(parts[2]))
    if (!grepl("^[0-9]+$", number) || !identical(trace_name(as.integer(number)), base)) return(NULL)
    name <- days_name(as.integer(number))
  }
  file <- file.path(dir, name)
  if (file.exists(file)) file else NULL
}

# A trace that the manifest beside it says is not a finished chain's, or
# that a run is still writing, is read with a warning.
check_manifest <- function(file) {
  manifest <- read_manifest(dirname(file))
  if (is.null(manifest$run$state)) return(invisible())
  if (identical(manifest$run$state, "running")) {
    warning(sprintf("trace file %s is in the folder of a run still going on (started at %s)",
                    file, manifest$run$started), call. = FALSE)
    return(invisible())
  }
  chain <- manifest$chains[manifest$chains$trace %in% basename(file), , drop = FALSE]
  if (nrow(chain) == 1 && !identical(chain$state, "finished")) {
    warning(sprintf("trace file %s is of a chain that did not finish: the run's manifest says %s after %s lines",
                    file, chain$state, chain$lines), call. = FALSE)
  }
  invisible()
}

# Chains with dense matrices (a fit built by hand) are made compact here.
new_velquor_fit <- function(runs, data, start, settings) {
  if (length(runs) == 0) input_error("a fit needs at least one chain")
  runs <- lapply(runs, compact_chain)
  settings$chains <- length(runs)
  settings$trace_files <- vapply(runs, `[[`, "", "trace")
  structure(list(chains = runs, data = data, start = start, settings = settings),
            class = "velquor_fit")
}
