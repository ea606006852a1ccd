#' A ward study, checked and ready for the sampler
#'
#' Collects the patients of a ward, their screening results and, optionally,
#' the genome sequences taken from them with their pairwise distances, in
#' the form a ward's export usually has: the hospital's own patient ids,
#' calendar dates, results as words. Everything the sampler relies on is
#' checked here, so that a fault in the data stops with a message naming the
#' table, the column and the offending rows instead of failing deep inside a
#' run. Common mess (several results on one day, results outside the stay,
#' readmissions) is an error by default whose message names the option that
#' handles it; each option says in a message what it did and to how many
#' rows.
#' Such an error has the classes `velquor_data_error` and `velquor_error`.
#'
#' Every answer, summary and plot of a fit names patients by these ids (and
#' stay numbers, after `readmissions = "separate"`); the sampler numbers
#' them by their row, which never shows.
#'
#' @param patients A data frame with one row per stay and columns `pid`
#'   (the patient's id: whole numbers, text or a factor), `adm` (admission
#'   day) and `dis` (discharge day, the last day on the ward). Days are
#'   whole numbers (study days) or dates (`Date` or date-times, a date-time
#'   counting as its calendar day).
#' @param results Screening results, either a long data frame with columns
#'   `pid`, `day` and `result`, or a matrix with one row per patient (in the
#'   order of `patients`, or with the pids as row names) and one column per
#'   study day. A result is 1, 0, `NA` or -1 (no test), `TRUE` or `FALSE`,
#'   or `"POS"`, `"NEG"`, `"positive"`, `"negative"` in any case.
#' @param sequences Optional: the pid of the patient each sequence was taken
#'   from, as a vector or a data frame with a column `pid` (and, to place the
#'   sequence of a readmitted patient in its stay, a column `day`). Without
#'   names on `distance` they come in the order of its rows; with names,
#'   `distance` is reordered to match them. May be left out when `distance`
#'   is named by pid.
#' @param distance Optional: the pairwise genetic distances of the sequences,
#'   a square symmetric matrix of non-negative whole numbers or a `dist`
#'   object. When it has dimnames (labels), they are the sequences' pids and
#'   must agree with `sequences`.
#' @param studyspan Number of study days. By default the last discharge day
#'   (or the number of columns of a results matrix, if larger).
#' @param origin Study day 1. By default the earliest admission for dates
#'   and day 1 for numbered days.
#' @param duplicates `"error"`, or `"positive_wins"`: several results for
#'   one patient and day become one, positive when any of them is.
#' @param outside_stay `"error"`, or `"drop"`: results outside the patient's
#'   stay (or the study) are dropped.
#' @param readmissions `"error"`, or `"separate"`: a pid with several stays
#'   becomes one patient per stay, known as the pid with its stay number (in
#'   order of admission; labels `"pid#stay"` where one text key is needed).
#'   A result goes to the stay that holds its day; a sequence to the stay of
#'   its `day`, else to the first stay with a positive result.
#' @return An object of class `ward_data`: a list with `patients` (data frame
#'   `pid`, `adm`, `dis` in study days, and `stay` after separated
#'   readmissions), `tests` (integer matrix, patients by study days, with 1,
#'   0 and -1 for no test), `seq_pid`, `seq_row` (the patient row of each
#'   sequence), `distance` (integer matrix), `studyspan` and `origin`.
#' @examples
#' patients <- data.frame(pid = 1:3, adm = c(1, 2, 4), dis = c(5, 6, 9))
#' results <- data.frame(pid = c(1, 1, 2, 3), day = c(1, 4, 2, 4),
#'                       result = c(1, 1, 0, NA))
#' ward_data(patients, results)
#'
#' # A ward export: hospital ids, dates, words.
#' patients <- data.frame(pid = c("P00417", "P00502"),
#'                        adm = as.Date(c("2024-03-01", "2024-03-02")),
#'                        dis = as.Date(c("2024-03-09", "2024-03-06")))
#' swabs <- data.frame(pid = c("P00417", "P00417", "P00502"),
#'                     day = as.Date(c("2024-03-01", "2024-03-04", "2024-03-02")),
#'                     result = c("NEG", "POS", "neg"))
#' ward_data(patients, swabs)
#' @export
ward_data <- function(patients, results, sequences = NULL, distance = NULL,
                      studyspan = NULL, origin = NULL,
                      duplicates = c("error", "positive_wins"),
                      outside_stay = c("error", "drop"),
                      readmissions = c("error", "separate"),
                      date_format = NULL, tz = NULL,
                      positive = c("POS", "positive"), negative = c("NEG", "negative"),
                      isolates = NULL, check = c("error", "report")) {
  duplicates <- data_option(duplicates, "duplicates", c("error", "positive_wins"))
  outside_stay <- data_option(outside_stay, "outside_stay", c("error", "drop"))
  readmissions <- data_option(readmissions, "readmissions", c("error", "separate"))
  check <- data_option(check, "check", c("error", "report"))
  reading <- check_day_reading(date_format, tz)
  words <- result_words(positive, negative)
  if (!is.null(isolates) && !is.null(sequences)) {
    input_error("give sequences or isolates, not both")
  }
  if (!is.null(studyspan)) studyspan <- check_studyspan(studyspan)
  log <- with_problem_log({
    read <- check_stage(check_patients(patients, origin, readmissions, reading))
    pat <- read$patients
    span <- if (!is.null(pat)) check_stage(resolve_studyspan(studyspan, pat, results))
    usable <- !is.null(span) && length(intake$log$lines) == 0
    if (!is.null(span)) check_stage(check_days_in_span(pat, span, read$origin))
    tests <- check_stage(tests_matrix(
      results, if (usable) pat, span, read$origin, duplicates, outside_stay,
      labels = if (usable) patient_labels(list(patients = pat, origin = read$origin)),
      reading = reading, words = words))
    seqs <- check_stage(check_sequences(sequences, distance, if (!is.null(tests)) pat, tests,
                                        read$origin, isolates = isolates, reading = reading))
    list(patients = pat, tests = tests, seqs = seqs, studyspan = span, origin = read$origin)
  })
  if (check == "report") return(problem_table(log))
  if (length(log$lines) > 0) problems_error(log)
  v <- log$value
  structure(list(patients = v$patients, tests = v$tests,
                 seq_pid = v$seqs$seq_pid, seq_row = v$seqs$seq_row, distance = v$seqs$distance,
                 studyspan = v$studyspan, origin = v$origin),
            class = "ward_data")
}

# One of the choices of an option; the first when left at its default.
data_option <- function(x, arg, choices) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1 || !x %in% choices) {
    input_error(sprintf("%s must be %s", arg,
                        paste0("\"", choices, "\"", collapse = " or ")))
  }
  x
}

#' @export
print.ward_data <- function(x, ...) {
  tested <- x$tests >= 0L
  pos <- x$tests == 1L
  span <- if (inherits(x$origin, "Date")) {
    sprintf(" (%s to %s)", format(user_days(x, 1L)), format(user_days(x, x$studyspan)))
  } else ""
  cat(sprintf("Ward study: %d patients over %d days%s\n",
              nrow(x$patients), x$studyspan, span))
  if (!is.null(x$patients$stay)) {
    again <- duplicated_key(x$patients$pid)
    cat(sprintf("  %d of them stays of %d readmitted patients\n",
                sum(again), length(unique(id_key(x$patients$pid)[again]))))
  }
  cat(sprintf("  %d screening results, %d positive, %d patients with a positive result\n",
              sum(tested), sum(pos), sum(rowSums(pos) > 0)))
  cat(sprintf("  %d sequences from %d patients\n",
              length(x$seq_row), length(unique(x$seq_row))))
  invisible(x)
}

duplicated_key <- function(x) {
  key <- id_key(x)
  key %in% key[duplicated(key)]
}

# The patients with at least one positive result.
positive_patients <- function(data) rowSums(data$tests == 1L) > 0

# The sampler numbers patients by their row: 1 to N.
native_pids <- function(data) seq_len(nrow(data$patients))

# The results matrix as the sampler takes it: one row per patient, the
# native pid first, then one element per study day, stored row after row.
native_results <- function(data) {
  as.integer(t(cbind(native_pids(data), data$tests)))
}

# --- checks -----------------------------------------------------------------

require_columns <- function(df, table, columns) {
  if (!is.data.frame(df)) {
    data_problem(table, NULL, NULL, sprintf("must be a data frame with columns %s",
                                            paste(columns, collapse = ", ")), fatal = TRUE)
  }
  missing <- setdiff(columns, names(df))
  if (length(missing) > 0) {
    data_problem(table, NULL, NULL, sprintf("missing column%s %s", if (length(missing) > 1) "s" else "",
                                            paste0("'", missing, "'", collapse = ", ")),
                 fatal = TRUE)
  }
}

# A whole-number column: no NA (unless allowed), numeric, integral, within
# 32 bits; NA where at fault.
check_whole <- function(x, table, column, allow_na = FALSE, ids = NULL) {
  if (!allow_na && anyNA(x)) data_error(table, column, which(is.na(x)), "missing value", ids = ids[is.na(x)])
  if (!is.numeric(x)) {
    data_problem(table, column, NULL, sprintf("must be numeric, not %s", class(x)[1]), fatal = TRUE)
  }
  bad <- which(!is.na(x) & (!is.finite(x) | x != round(x) | abs(x) > .Machine$integer.max))
  if (length(bad) > 0) data_error(table, column, bad, "not a whole number", ids = ids[bad])
  x[bad] <- NA
  as.integer(x)
}

check_patients <- function(patients, origin, readmissions, reading = day_reading()) {
  require_columns(patients, "patients", c("pid", "adm", "dis"))
  if (nrow(patients) == 0) data_problem("patients", NULL, NULL, "no rows", fatal = TRUE)
  pid <- check_ids(patients$pid, "patients", "pid")
  key <- id_key(pid)
  kind <- days_kind(patients$adm, "patients", "adm")
  origin <- resolve_origin(origin, patients$adm, kind, reading)
  day <- function(column) {
    check_first_day(study_days(patients[[column]], "patients", column, origin, reading,
                               ids = key, wanted = kind),
                    "patients", column, origin, ids = key)
  }
  out <- data.frame(row.names = NULL, pid = pid, adm = day("adm"), dis = day("dis"))
  early <- which(out$dis < out$adm)
  if (length(early) > 0) {
    data_error("patients", "dis", early, "discharge before admission", ids = key[early])
  }
  stay <- separate_stays(out$pid, out$adm, out$dis, readmissions)
  if (!is.null(stay)) out$stay <- stay
  list(patients = out, origin = origin)
}

check_studyspan <- function(studyspan) {
  if (length(studyspan) != 1 || !is.numeric(studyspan) || !is.finite(studyspan) ||
      studyspan != round(studyspan) || studyspan < 1 || studyspan > .Machine$integer.max) {
    input_error("studyspan must be one positive whole number")
  }
  as.integer(studyspan)
}

resolve_studyspan <- function(studyspan, patients, results) {
  if (!is.null(studyspan)) return(studyspan)
  if (all(is.na(patients$dis))) return(NULL)
  span <- max(patients$dis, na.rm = TRUE)
  if (is.matrix(results)) span <- max(span, ncol(results))
  as.integer(span)
}

check_days_in_span <- function(patients, studyspan, origin) {
  key <- id_key(patients$pid)
  # A stay discharged before its admission is at fault already.
  sane <- !(patients$dis < patients$adm) %in% TRUE
  for (column in c("adm", "dis")) {
    bad <- which(patients[[column]] > studyspan & sane)
    if (length(bad) > 0) {
      data_error("patients", column, bad,
                 sprintf("day after the end of the study (day %d)", studyspan),
                 ids = id_on_day(key[bad], patients[[column]][bad], origin),
                 option = "studyspan")
    }
  }
}
