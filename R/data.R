#' A ward study, checked and ready for the sampler
#'
#' Collects the patients of a ward, their screening results and, optionally,
#' the genome sequences taken from them with their pairwise distances, in
#' the form a ward's export usually has: the hospital's own patient ids,
#' calendar dates or date-times (also as text), results as words, a distance
#' matrix named by patient or by isolate. Everything the sampler relies on
#' is checked here, so that a fault in the data stops before a run instead
#' of failing deep inside it.
#'
#' @section Faults:
#' `ward_data()` checks everything it can and reports every fault it found
#' in one error of class `velquor_data_error` (and `velquor_error`). Each
#' fault names the table, the column, the ids (with the day, where a day is
#' at fault) and the rows at fault, for example
#' `results, column 'day': result outside the stay: MRN-00012 on 2023-05-08 (row 291)`,
#' and the option that handles it, if one does. The error's field
#' `problems` holds them as a data frame with columns `table`, `column`,
#' `rows` and `ids` (lists of the rows and ids of each fault), `problem` and
#' `option`; `check = "report"` returns that data frame instead of stopping
#' (with no rows when the data are sound). A fault after which a table
#' cannot be read further (a missing column, say) ends the checks that need
#' that table. Faults of the arguments themselves stop at once with a
#' `velquor_input_error`.
#'
#' Common mess (several results on one day, results outside the stay,
#' readmissions) is a fault by default whose message names the option that
#' handles it; each option says in a message what it did and to how many
#' rows.
#'
#' @section Days:
#' Days are whole numbers (study days) or dates: `Date`, date-times
#' (`POSIXct`, `POSIXlt`) or their text. Text is read by the formats of
#' `date_format` (those of [strptime()]), tried in order, each one reading
#' the whole text; ISO 8601 dates and date-times (`"2023-05-08"`,
#' `"2023-05-08 23:13"`, `"2023-05-08T23:13:05Z"`, `"2023-05-08T23:13+02:00"`)
#' are always read. A date-time counts as its calendar day in the ward's
#' time zone `tz`: a date-time object and a time with a UTC offset are
#' converted to it; a time without an offset is a time on the ward, its day
#' the date it shows. Without `tz`, a date-time object counts in its own
#' time zone and a text as the date it shows.
#'
#' @section Genetic model:
#' How the distances enter the model is the `genetic_model` of
#' [velquor_mcmc()], not fixed here:
#' * `"IS"`: a group is the strain of one importation, or of several that
#'   bring the same strain in; `tpar` is the chance that an importation
#'   founds a group of its own rather than join the group of one admitted
#'   before it. Two sequences of one group are `gamma`-alike, of two groups
#'   `gamma_G`-alike, whoever colonised whom. Choose it when several
#'   patients may bring one strain in (a strain circulating in the
#'   community or a referring hospital).
#' * `"TD"`: every importation founds a group of its own. Two sequences of
#'   one patient are `gamma`-alike, of two patients of one group
#'   `gamma * tpar`-alike (expected farther apart), of two groups
#'   `gamma_G`-alike. Choose it when a patient's own isolates are closer to
#'   each other than to those of the patients linked to it by transmission.
#' * `"none"`: no genetic term; the distances are left out. For a study
#'   without sequences, or to see what the screening results say alone.
#'
#' The default is `"IS"`, the first of the choices, whatever the data:
#' [velquor_mcmc()] does not choose by the study, and a continued fit keeps
#' the model it ran under. A study without sequences gives `gamma`,
#' `gamma_G` and `tpar` nothing to learn from, so give `"none"` there; and
#' give `"TD"` when its assumptions fit the organism better. Under `"IS"` the
#' reference kernel does not add or remove colonisations (see
#' [velquor_mcmc()]).
#'
#' Every answer, summary and plot of a fit names patients by these ids (and
#' stay numbers, after `readmissions = "separate"`); the sampler numbers
#' them by their row, which never shows.
#'
#' @param patients A data frame with one row per stay and columns `pid`
#'   (the patient's id: whole numbers, text or a factor), `adm` (admission
#'   day) and `dis` (discharge day, the last day on the ward), as whole
#'   numbers or dates (see Days).
#' @param results Screening results, either a long data frame with columns
#'   `pid`, `day` and `result`, or a matrix with one row per patient (in the
#'   order of `patients`, or with the pids as row names) and one column per
#'   study day. A result is 1, 0, `NA` or -1 (no test), `TRUE` or `FALSE`,
#'   or one of the words of `positive` and `negative` (in any case, blanks
#'   around it ignored).
#' @param sequences Optional: the pid of the patient each sequence was taken
#'   from, as a vector or a data frame with a column `pid` (and, to place the
#'   sequence of a readmitted patient in its stay, a column `day`). Without
#'   names on `distance` they come in the order of its rows; with names,
#'   `distance` is reordered to match them. May be left out when `distance`
#'   is named by pid.
#' @param distance Optional: the pairwise genetic distances of the sequences,
#'   a square symmetric matrix of non-negative whole numbers (below 2^31) or
#'   a `dist` object. When it has dimnames (labels), they are the sequences'
#'   pids and must agree with `sequences`, or, with `isolates`, the isolates.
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
#' @param date_format `NULL`, or one or more formats of [strptime()] for the
#'   days given as text (such as `"\%d/\%m/\%Y \%H:\%M"`), tried in order before
#'   ISO 8601. A format with `\%z` (a UTC offset) needs `tz`.
#' @param tz `NULL`, or the ward's time zone (such as `"Europe/London"`, see
#'   [OlsonNames()]), in which a date-time counts as its day (see Days).
#' @param positive,negative The words that mean a positive and a negative
#'   result, such as `positive = "Detected", negative = "Not detected"`
#'   (`NULL`: the default words).
#' @param isolates Optional, for a distance matrix named by isolate: a data
#'   frame with columns `isolate` (the names of the matrix) and `pid` (the
#'   patient it was taken from) and optionally `day` (placing it in a stay of
#'   a readmitted patient). The sequences are the rows of `distance`, each
#'   the patient of its isolate; isolates without a row of `distance` are
#'   left out with a message. Not with `sequences`.
#' @param check `"error"`: faults stop with one error naming them all;
#'   `"report"`: the data frame of the faults is returned instead (see
#'   Faults).
#' @return An object of class `ward_data`: a list with `patients` (data frame
#'   `pid`, `adm`, `dis` in study days, and `stay` after separated
#'   readmissions), `tests` (integer matrix, patients by study days, with 1,
#'   0 and -1 for no test), `seq_pid`, `seq_row` (the patient row of each
#'   sequence), `distance` (integer matrix), `studyspan` and `origin`. With
#'   `check = "report"`, the data frame of the faults found.
#' @examples
#' patients <- data.frame(pid = 1:3, adm = c(1, 2, 4), dis = c(5, 6, 9))
#' results <- data.frame(pid = c(1, 1, 2, 3), day = c(1, 4, 2, 4),
#'                       result = c(1, 1, 0, NA))
#' ward_data(patients, results)
#'
#' # A hospital export: its ids, date-times as text, its lab's words, a SNP
#' # matrix named by isolate.
#' admissions <- data.frame(pid = c("MRN-00417", "MRN-00502"),
#'                          adm = c("01/03/2024 08:10", "02/03/2024 23:55"),
#'                          dis = c("09/03/2024 12:00", "06/03/2024 09:30"))
#' swabs <- data.frame(pid = c("MRN-00417", "MRN-00417", "MRN-00502"),
#'                     day = c("01/03/2024 09:00", "04/03/2024 22:10", "2024-03-03"),
#'                     result = c("Not detected", "Detected", "Detected"))
#' isolates <- data.frame(isolate = c("S-1", "S-2"), pid = c("MRN-00417", "MRN-00502"))
#' snp <- matrix(c(0, 4, 4, 0), 2, dimnames = list(c("S-2", "S-1"), c("S-2", "S-1")))
#' ward_data(admissions, swabs, isolates = isolates, distance = snp,
#'           date_format = "%d/%m/%Y %H:%M", tz = "Europe/London",
#'           positive = "Detected", negative = "Not detected")
#'
#' # Every fault at once, as a table.
#' ward_data(admissions, swabs, check = "report")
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
    # Without patients (or a span) the results' own values are still checked.
    if (is.null(span)) pat <- NULL else check_stage(check_days_in_span(pat, span, read$origin))
    tests <- check_stage(tests_matrix(
      results, pat, span, read$origin, duplicates, outside_stay,
      labels = if (!is.null(pat)) patient_labels(list(patients = pat, origin = read$origin)),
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
    quoted <- paste0("\"", choices, "\"")
    input_error(sprintf("%s must be %s or %s", arg,
                        paste(quoted[-length(quoted)], collapse = ", "), quoted[length(quoted)]))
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
  if (kind == "missing") kind <- days_kind(patients$dis, "patients", "dis")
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
