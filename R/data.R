#' A ward study, checked and ready for the sampler
#'
#' Collects the patients of a ward, their daily screening results and,
#' optionally, the genome sequences taken from them with their pairwise
#' distances. Everything the sampler relies on is checked here, so that a
#' fault in the data stops with a message naming the table, the column and
#' the offending rows instead of failing deep inside a run. Such an error has
#' the classes `velquor_data_error` and `velquor_error`.
#'
#' @param patients A data frame with one row per patient and integer columns
#'   `pid` (positive, unique patient id), `adm` (admission day) and `dis`
#'   (discharge day, the last day on the ward). Days are study days counted
#'   from 1.
#' @param results Screening results, either a long data frame with columns
#'   `pid`, `day` and `result` (1 positive, 0 negative, `NA` or -1 no test),
#'   or an integer matrix with one row per patient (in the order of
#'   `patients`, or with the pids as row names) and one column per study
#'   day.
#' @param sequences Optional: the pid of the patient each sequence was taken
#'   from, as an integer vector or a data frame with a column `pid`, in the
#'   order of the rows of `distance`.
#' @param distance Optional: the pairwise genetic distances of the sequences,
#'   a square symmetric matrix of non-negative integers or a `dist` object.
#' @param studyspan Number of study days. By default the last discharge day
#'   (or the number of columns of a results matrix, if larger).
#' @return An object of class `ward_data`: a list with `patients` (data frame
#'   `pid`, `adm`, `dis`), `tests` (integer matrix, patients by days, with 1,
#'   0 and -1 for no test), `seq_pid`, `distance` (integer matrix) and
#'   `studyspan`.
#' @examples
#' patients <- data.frame(pid = 1:3, adm = c(1, 2, 4), dis = c(5, 6, 9))
#' results <- data.frame(pid = c(1, 1, 2, 3), day = c(1, 4, 2, 4),
#'                       result = c(1, 1, 0, NA))
#' ward_data(patients, results)
#' @export
ward_data <- function(patients, results, sequences = NULL, distance = NULL,
                      studyspan = NULL) {
  patients <- check_patients(patients)
  studyspan <- resolve_studyspan(studyspan, patients, results)
  check_days_in_span(patients, studyspan)
  tests <- if (is.matrix(results)) {
    tests_from_matrix(results, patients, studyspan)
  } else {
    tests_from_long(results, patients, studyspan)
  }
  seqs <- check_sequences(sequences, distance, patients)
  structure(list(patients = patients, tests = tests,
                 seq_pid = seqs$seq_pid, distance = seqs$distance,
                 studyspan = studyspan),
            class = "ward_data")
}

#' @export
print.ward_data <- function(x, ...) {
  tested <- x$tests >= 0L
  pos <- x$tests == 1L
  cat(sprintf("Ward study: %d patients over %d days\n",
              nrow(x$patients), x$studyspan))
  cat(sprintf("  %d screening results, %d positive, %d patients with a positive result\n",
              sum(tested), sum(pos), sum(rowSums(pos) > 0)))
  cat(sprintf("  %d sequences from %d patients\n",
              length(x$seq_pid), length(unique(x$seq_pid))))
  invisible(x)
}

# The patients with at least one positive result.
positive_patients <- function(data) rowSums(data$tests == 1L) > 0

# The results matrix as the sampler takes it: one row per patient, the pid
# first, then one element per study day, stored row after row.
native_results <- function(data) {
  as.integer(t(cbind(data$patients$pid, data$tests)))
}

# --- checks -----------------------------------------------------------------

data_error <- function(table, column, rows, problem) {
  data_abort(sprintf("%s, column '%s': %s (%s)", table, column, problem,
                     format_rows(rows)))
}

format_rows <- function(rows) {
  shown <- utils::head(rows, 10)
  more <- if (length(rows) > 10) sprintf(", ... %d rows in all", length(rows)) else ""
  sprintf("row%s %s%s", if (length(rows) > 1) "s" else "",
          paste(shown, collapse = ", "), more)
}

require_columns <- function(df, table, columns) {
  if (!is.data.frame(df)) {
    data_abort(sprintf("%s must be a data frame with columns %s", table,
                       paste(columns, collapse = ", ")))
  }
  missing <- setdiff(columns, names(df))
  if (length(missing) > 0) {
    data_abort(sprintf("%s: missing column%s %s", table,
                       if (length(missing) > 1) "s" else "",
                       paste0("'", missing, "'", collapse = ", ")))
  }
}

# A whole-number column: no NA (unless allowed), numeric, integral.
check_whole <- function(x, table, column, allow_na = FALSE) {
  if (!allow_na && anyNA(x)) data_error(table, column, which(is.na(x)), "missing value")
  if (!is.numeric(x)) {
    data_abort(sprintf("%s, column '%s': must be numeric, not %s", table, column,
                       class(x)[1]))
  }
  bad <- which(!is.na(x) & (!is.finite(x) | x != round(x)))
  if (length(bad) > 0) data_error(table, column, bad, "not a whole number")
  as.integer(x)
}

check_positive <- function(x, table, column, what = "not positive") {
  bad <- which(!is.na(x) & x <= 0)
  if (length(bad) > 0) data_error(table, column, bad, what)
  x
}

check_patients <- function(patients) {
  require_columns(patients, "patients", c("pid", "adm", "dis"))
  if (nrow(patients) == 0) data_abort("patients: no rows")
  out <- data.frame(row.names = NULL,
    pid = check_positive(check_whole(patients$pid, "patients", "pid"), "patients", "pid"),
    adm = check_positive(check_whole(patients$adm, "patients", "adm"), "patients", "adm"),
    dis = check_positive(check_whole(patients$dis, "patients", "dis"), "patients", "dis"))
  dup <- which(duplicated(out$pid) | duplicated(out$pid, fromLast = TRUE))
  if (length(dup) > 0) data_error("patients", "pid", dup, "duplicated pid")
  early <- which(out$dis < out$adm)
  if (length(early) > 0) data_error("patients", "dis", early, "discharge before admission")
  out
}

resolve_studyspan <- function(studyspan, patients, results) {
  if (is.null(studyspan)) {
    span <- max(patients$dis)
    if (is.matrix(results)) span <- max(span, ncol(results))
    return(as.integer(span))
  }
  if (length(studyspan) != 1 || !is.numeric(studyspan) || is.na(studyspan) ||
      studyspan != round(studyspan) || studyspan < 1) {
    data_abort("studyspan must be one positive whole number")
  }
  as.integer(studyspan)
}

check_days_in_span <- function(patients, studyspan) {
  for (column in c("adm", "dis")) {
    bad <- which(patients[[column]] > studyspan)
    if (length(bad) > 0) {
      data_error("patients", column, bad,
                 sprintf("day after the end of the study (day %d)", studyspan))
    }
  }
}

check_result_values <- function(x, table, column, rows = seq_along(x)) {
  bad <- which(!is.na(x) & !(x %in% c(-1, 0, 1)))
  if (length(bad) > 0) {
    data_error(table, column, unique(rows[bad]),
               "result other than 1, 0, -1 or NA")
  }
  x[is.na(x)] <- -1
  as.integer(x)
}

empty_tests <- function(patients, studyspan) {
  matrix(-1L, nrow(patients), studyspan,
         dimnames = list(patients$pid, NULL))
}

tests_from_long <- function(results, patients, studyspan) {
  require_columns(results, "results", c("pid", "day", "result"))
  pid <- check_whole(results$pid, "results", "pid")
  row <- match(pid, patients$pid)
  unknown <- which(is.na(row))
  if (length(unknown) > 0) data_error("results", "pid", unknown, "pid not in patients")
  day <- check_positive(check_whole(results$day, "results", "day"), "results", "day")
  late <- which(day > studyspan)
  if (length(late) > 0) {
    data_error("results", "day", late,
               sprintf("day after the end of the study (day %d)", studyspan))
  }
  value <- results$result
  if (!is.numeric(value) && !is.logical(value)) {
    data_abort("results, column 'result': must be numeric (1, 0, -1 or NA)")
  }
  value <- check_result_values(value, "results", "result")
  tested <- value >= 0L
  outside <- which(tested & (day < patients$adm[row] | day > patients$dis[row]))
  if (length(outside) > 0) data_error("results", "day", outside, "result outside the stay")
  key <- paste(pid, day)
  twice <- unique(key[tested][duplicated(key[tested])])
  dup <- which(tested & key %in% twice)
  if (length(dup) > 0) data_error("results", "day", dup, "several results for one patient and day")
  tests <- empty_tests(patients, studyspan)
  tests[cbind(row[tested], day[tested])] <- value[tested]
  tests
}

tests_from_matrix <- function(results, patients, studyspan) {
  if (!is.numeric(results) && !is.logical(results)) {
    data_abort("results: a results matrix must be numeric (1, 0, -1 or NA)")
  }
  if (ncol(results) > studyspan) {
    data_abort(sprintf("results: %d columns (days) but the study has %d days",
                       ncol(results), studyspan))
  }
  rows <- if (is.null(rownames(results))) {
    if (nrow(results) != nrow(patients)) {
      data_abort(sprintf("results: %d rows but %d patients (name the rows by pid to give a subset)",
                         nrow(results), nrow(patients)))
    }
    seq_len(nrow(patients))
  } else {
    r <- match(rownames(results), as.character(patients$pid))
    if (anyNA(r)) data_error("results", "rownames", which(is.na(r)), "pid not in patients")
    if (anyDuplicated(r)) data_error("results", "rownames", which(duplicated(r)), "duplicated pid")
    r
  }
  value <- check_result_values(as.vector(results), "results", "values",
                               rows = rep(seq_len(nrow(results)), ncol(results)))
  tests <- empty_tests(patients, studyspan)
  tests[rows, seq_len(ncol(results))] <- value
  day <- col(tests)
  outside <- which(rowSums(tests >= 0L & (day < patients$adm | day > patients$dis)) > 0)
  if (length(outside) > 0) {
    data_error("results", "values", match(outside, rows), "result outside the stay")
  }
  tests
}

check_sequences <- function(sequences, distance, patients) {
  if (is.null(sequences) && is.null(distance)) {
    return(list(seq_pid = integer(0), distance = matrix(0L, 0, 0)))
  }
  if (is.null(sequences) || is.null(distance)) {
    data_abort("sequences and distance go together: give both or neither")
  }
  if (is.data.frame(sequences)) {
    require_columns(sequences, "sequences", "pid")
    sequences <- sequences$pid
  }
  seq_pid <- check_whole(sequences, "sequences", "pid")
  unknown <- which(!(seq_pid %in% patients$pid))
  if (length(unknown) > 0) data_error("sequences", "pid", unknown, "pid not in patients")
  list(seq_pid = seq_pid, distance = check_distance(distance, length(seq_pid)))
}

check_distance <- function(distance, n_seq) {
  if (inherits(distance, "dist")) distance <- as.matrix(distance)
  if (!is.matrix(distance) || !is.numeric(distance)) {
    data_abort("distance must be a numeric matrix or a dist object")
  }
  if (nrow(distance) != ncol(distance)) {
    data_abort(sprintf("distance: not square (%d rows, %d columns)",
                       nrow(distance), ncol(distance)))
  }
  if (nrow(distance) != n_seq) {
    data_abort(sprintf("distance: %d rows but %d sequences", nrow(distance), n_seq))
  }
  bad_rows <- function(cells) sort(unique(row(distance)[cells]))
  na <- which(is.na(distance))
  if (length(na) > 0) data_error("distance", "values", bad_rows(na), "missing distance")
  neg <- which(distance < 0)
  if (length(neg) > 0) data_error("distance", "values", bad_rows(neg), "negative distance")
  frac <- which(!is.finite(distance) | distance != round(distance))
  if (length(frac) > 0) data_error("distance", "values", bad_rows(frac), "not a whole number")
  asym <- which(distance != t(distance))
  if (length(asym) > 0) data_error("distance", "values", bad_rows(asym), "not symmetric")
  storage.mode(distance) <- "integer"
  dimnames(distance) <- NULL
  distance
}
