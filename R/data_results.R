# Screening results as they arrive (a long table or a patients-by-days
# matrix; codes, logicals or words) become one matrix of 1, 0 and -1 (no
# test), patients by study days.

result_words <- c(POS = 1L, POSITIVE = 1L, NEG = 0L, NEGATIVE = 0L)

# 1, 0 and -1 for every value, or an error naming the values not understood.
result_codes <- function(x, table, column, rows = seq_along(x)) {
  if (is.factor(x)) x <- as.character(x)
  if (is.character(x)) {
    code <- unname(result_words[toupper(trimws(x))])
    bad <- !is.na(x) & is.na(code)
    shown <- dQuote(x[bad], FALSE)
  } else if (is.logical(x)) {
    code <- as.integer(x)
    bad <- rep(FALSE, length(x))
  } else if (is.numeric(x) && !is.object(x)) {
    bad <- !is.na(x) & !(x %in% c(-1, 0, 1))
    code <- as.integer(x)
    shown <- format(x[bad], trim = TRUE)
  } else {
    stop(sprintf("%s, column '%s': results must be numbers, logicals or text, not %s",
                 table, column, class(x)[1]), call. = FALSE)
  }
  if (any(bad)) {
    values <- unique(shown)
    data_error(table, column, unique(rows[bad]), sprintf(
      "result other than 1, 0, -1 or NA, TRUE or FALSE, POS, NEG, positive or negative (any case): %s%s",
      paste(utils::head(values, 10), collapse = ", "),
      if (length(values) > 10) sprintf(", ... %d values in all", length(values)) else ""))
  }
  code[is.na(code)] <- -1L
  code
}

# A long table of results: patient row, study day, code, and the user's
# row for messages.
results_from_long <- function(results, pat, origin) {
  require_columns(results, "results", c("pid", "day", "result"))
  key <- id_key(check_ids(results$pid, "results", "pid"))
  day <- study_days(results$day, "results", "day", origin)
  row <- stay_rows(key, day, pat)
  unknown <- which(is.na(row))
  if (length(unknown) > 0) data_error("results", "pid", unknown, "pid not in patients")
  list(row = row, day = day, value = result_codes(results$result, "results", "result"),
       at = seq_along(day), column = "day")
}

# A matrix of results, one row per patient (in the order of the patients
# or named by pid), one column per study day.
results_from_matrix <- function(results, pat, studyspan) {
  if (!is.numeric(results) && !is.logical(results) && !is.character(results)) {
    stop("results: a results matrix must hold numbers, logicals or text", call. = FALSE)
  }
  if (ncol(results) > studyspan) {
    stop(sprintf("results: %d columns (days) but the study has %d days",
                 ncol(results), studyspan), call. = FALSE)
  }
  value <- result_codes(as.vector(results), "results", "values",
                        rows = rep(seq_len(nrow(results)), ncol(results)))
  day <- rep(seq_len(ncol(results)), each = nrow(results))
  at <- rep(seq_len(nrow(results)), ncol(results))
  row <- if (is.null(rownames(results))) {
    if (nrow(results) != nrow(pat)) {
      stop(sprintf("results: %d rows but %d patients (name the rows by pid to give a subset)",
                   nrow(results), nrow(pat)), call. = FALSE)
    }
    at
  } else {
    names <- rownames(results)
    first <- match(names, id_key(pat$pid))
    if (anyNA(first)) data_error("results", "rownames", which(is.na(first)), "pid not in patients")
    if (anyDuplicated(names)) data_error("results", "rownames", which(duplicated(names)), "duplicated pid")
    stay_rows(names[at], day, pat)
  }
  tested <- value >= 0L
  list(row = row[tested], day = day[tested], value = value[tested], at = at[tested],
       column = "values")
}

# Results outside a stay (or the study) are refused, naming the option
# that drops them, or dropped with a message.
drop_outside_stays <- function(long, pat, studyspan, origin, outside_stay) {
  tested <- long$value >= 0L
  early <- long$day < 1L
  late <- long$day > studyspan
  outside <- early | late |
    (tested & (long$day < pat$adm[long$row] | long$day > pat$dis[long$row]))
  if (!any(outside)) return(long)
  if (outside_stay == "error") {
    hint <- "outside_stay = \"drop\" drops results outside the stays"
    fail <- function(bad, problem) data_error("results", long$column, long$at[bad], problem, hint)
    if (any(early)) fail(which(early), early_day_problem(origin))
    if (any(late)) fail(which(late), sprintf("day after the end of the study (day %d)", studyspan))
    fail(which(outside), "result outside the stay")
  }
  dropped <- which(outside & tested)
  if (length(dropped) > 0) {
    message(sprintf("results: outside_stay = \"drop\" dropped %d result%s outside the stays (%s)",
                    length(dropped), if (length(dropped) == 1) "" else "s",
                    format_rows(unique(long$at[dropped]))))
  }
  subset_results(long, !outside)
}

subset_results <- function(long, keep) {
  for (field in c("row", "day", "value", "at")) long[[field]] <- long[[field]][keep]
  long
}

# Several results for one patient and day are refused, naming the option
# that merges them, or merged into one: positive when any of them is.
merge_duplicates <- function(long, studyspan, duplicates) {
  tested <- which(long$value >= 0L)
  key <- (as.double(long$row[tested]) - 1) * studyspan + long$day[tested]
  twice <- key %in% key[duplicated(key)]
  if (!any(twice)) return(long)
  rows <- sort(unique(long$at[tested[twice]]))
  if (duplicates == "error") {
    data_error("results", long$column, rows, "several results for one patient and day",
               hint = "duplicates = \"positive_wins\" keeps one result per patient and day, positive if any is")
  }
  message(sprintf(
    "results: duplicates = \"positive_wins\" merged %d results into %d, one per patient and day, positive where any was (%s)",
    sum(twice), length(unique(key[twice])), format_rows(rows)))
  # Positives last, so that they are the ones written into the matrix.
  subset_results(long, order(long$value))
}

tests_matrix <- function(results, pat, studyspan, origin, duplicates, outside_stay, labels) {
  long <- if (is.matrix(results)) {
    results_from_matrix(results, pat, studyspan)
  } else {
    results_from_long(results, pat, origin)
  }
  long <- drop_outside_stays(long, pat, studyspan, origin, outside_stay)
  long <- merge_duplicates(long, studyspan, duplicates)
  tests <- matrix(-1L, nrow(pat), studyspan, dimnames = list(labels, NULL))
  tested <- long$value >= 0L
  tests[cbind(long$row[tested], long$day[tested])] <- long$value[tested]
  tests
}
