# Screening results as they arrive (a long table or a patients-by-days
# matrix; codes, logicals or words) become one matrix of 1, 0 and -1 (no
# test), patients by study days.

# The words of each result, compared in upper case without surrounding
# blanks.
result_words <- function(positive = NULL, negative = NULL) {
  if (is.null(positive)) positive <- c("POS", "positive")
  if (is.null(negative)) negative <- c("NEG", "negative")
  for (arg in c("positive", "negative")) {
    words <- get(arg)
    if (!is.character(words) || length(words) == 0 || anyNA(words) ||
        !all(nzchar(trimws(words)))) {
      input_error(sprintf("%s must be one or more words (text), such as \"Detected\"", arg))
    }
  }
  both <- intersect(toupper(trimws(positive)), toupper(trimws(negative)))
  if (length(both) > 0) {
    input_error(sprintf("positive and negative share the word%s %s", if (length(both) > 1) "s" else "",
                        paste0("\"", both, "\"", collapse = ", ")))
  }
  structure(c(rep(1L, length(positive)), rep(0L, length(negative))),
            names = toupper(trimws(c(positive, negative))),
            shown = list(positive = positive, negative = negative))
}

# 1, 0 and -1 for every value, or an error naming the values not understood.
result_codes <- function(x, table, column, rows = seq_along(x), words = result_words()) {
  if (is.factor(x)) x <- as.character(x)
  if (is.character(x)) {
    code <- unname(words[toupper(trimws(x))])
    bad <- !is.na(x) & is.na(code)
    shown <- dQuote(x[bad], FALSE)
  } else if (is.logical(x)) {
    code <- as.integer(x)
    bad <- rep(FALSE, length(x))
  } else if (is.numeric(x) && !is.object(x)) {
    bad <- !is.na(x) & !(x %in% c(-1, 0, 1))
    code <- as.integer(ifelse(bad, NA, x))
    shown <- format(x[bad], trim = TRUE)
  } else {
    data_problem(table, column, NULL, sprintf(
      "results must be numbers, logicals or text, not %s", class(x)[1]), fatal = TRUE)
  }
  if (any(bad)) {
    values <- unique(shown)
    said <- attr(words, "shown")
    quote <- function(w) paste0("\"", w, "\"", collapse = ", ")
    data_error(table, column, unique(rows[bad]), sprintf(
      "result other than 1, 0, -1 or NA, TRUE or FALSE, or the words for positive (%s) and negative (%s) in any case",
      quote(said$positive), quote(said$negative)),
      ids = values, option = "positive, negative",
      hint = "positive = and negative = give the words that mean each result")
  }
  code[is.na(code)] <- -1L
  code
}

# A long table of results: patient row, study day, code, and the user's
# row for messages.
results_from_long <- function(results, pat, origin, reading, words) {
  require_columns(results, "results", c("pid", "day", "result"))
  value <- result_codes(results$result, "results", "result", words = words)
  pid <- check_ids(results$pid, "results", "pid")
  key <- id_key(pid)
  if (is.null(pat)) {
    # The days can still be read, if not counted.
    kind <- days_kind(results$day, "results", "day")
    study_days(results$day, "results", "day", NULL, reading, ids = key,
               wanted = if (kind == "missing") "number" else kind)
    return(NULL)
  }
  day <- study_days(results$day, "results", "day", origin, reading, ids = key)
  row <- stay_rows(key, day, pat)
  unknown <- which(is.na(row) & !is.na(pid))
  if (length(unknown) > 0) {
    data_error("results", "pid", unknown, "pid not in patients", ids = key[unknown])
  }
  keep <- !is.na(row) & !is.na(day)
  list(row = row[keep], day = day[keep], value = value[keep], at = which(keep),
       column = "day", key = key[keep])
}

# A matrix of results, one row per patient (in the order of the patients
# or named by pid), one column per study day.
results_from_matrix <- function(results, pat, studyspan, words) {
  if (!is.numeric(results) && !is.logical(results) && !is.character(results)) {
    data_problem("results", NULL, NULL, "a results matrix must hold numbers, logicals or text",
                 fatal = TRUE)
  }
  value <- result_codes(as.vector(results), "results", "values",
                        rows = rep(seq_len(nrow(results)), ncol(results)), words = words)
  if (is.null(pat)) return(NULL)
  if (ncol(results) > studyspan) {
    data_problem("results", NULL, NULL, sprintf("%d columns (days) but the study has %d days",
                                                 ncol(results), studyspan), fatal = TRUE)
  }
  day <- rep(seq_len(ncol(results)), each = nrow(results))
  at <- rep(seq_len(nrow(results)), ncol(results))
  row <- if (is.null(rownames(results))) {
    if (nrow(results) != nrow(pat)) {
      data_problem("results", NULL, NULL, sprintf(
        "%d rows but %d patients (name the rows by pid to give a subset)",
        nrow(results), nrow(pat)), fatal = TRUE)
    }
    at
  } else {
    names <- rownames(results)
    first <- match(names, id_key(pat$pid))
    unknown <- which(is.na(first))
    if (length(unknown) > 0) {
      data_error("results", "rownames", unknown, "pid not in patients", ids = names[unknown])
    }
    twice <- which(duplicated(names))
    if (length(twice) > 0) {
      data_error("results", "rownames", twice, "duplicated pid", ids = names[twice])
    }
    stay_rows(names[at], day, pat)
  }
  tested <- value >= 0L & !is.na(row)
  list(row = row[tested], day = day[tested], value = value[tested], at = at[tested],
       column = "values")
}

# Results outside a stay (or the study) are refused, naming the option
# that drops them, or dropped with a message.
drop_outside_stays <- function(long, pat, studyspan, origin, outside_stay) {
  tested <- long$value >= 0L
  early <- long$day < 1L
  late <- long$day > studyspan
  # A stay at fault already (no day, or discharged before admitted) is not
  # one a result can be outside of.
  sound <- (pat$adm <= pat$dis) %in% TRUE
  outside <- early | late |
    (tested & sound[long$row] & (long$day < pat$adm[long$row] | long$day > pat$dis[long$row]))
  outside[is.na(outside)] <- FALSE
  if (!any(outside)) return(long)
  if (outside_stay == "error") {
    hint <- "outside_stay = \"drop\" drops results outside the stays"
    key <- id_key(pat$pid)
    fail <- function(bad, problem) {
      data_error("results", long$column, long$at[bad], problem, hint = hint,
                 ids = id_on_day(key[long$row[bad]], long$day[bad], origin),
                 option = "outside_stay")
    }
    if (any(early)) fail(which(early), early_day_problem(origin))
    if (any(late)) fail(which(late), sprintf("day after the end of the study (day %d)", studyspan))
    within_study <- which(outside & !early & !late)
    if (length(within_study) > 0) fail(within_study, "result outside the stay")
    return(subset_results(long, !outside))
  }
  dropped <- which(outside & tested)
  if (length(dropped) > 0) {
    shown <- id_on_day(id_key(pat$pid)[long$row[dropped]], long$day[dropped], origin)
    message(sprintf("results: outside_stay = \"drop\" dropped %d result%s outside the stays: %s (%s)",
                    length(dropped), if (length(dropped) == 1) "" else "s",
                    format_ids(unique(shown)), format_rows(unique(long$at[dropped]))))
  }
  subset_results(long, !outside)
}

subset_results <- function(long, keep) {
  for (field in c("row", "day", "value", "at")) long[[field]] <- long[[field]][keep]
  long
}

# Several results for one patient and day are refused, naming the option
# that merges them, or merged into one: positive when any of them is.
merge_duplicates <- function(long, pat, studyspan, origin, duplicates) {
  tested <- which(long$value >= 0L)
  key <- (as.double(long$row[tested]) - 1) * studyspan + long$day[tested]
  twice <- key %in% key[duplicated(key)]
  if (!any(twice)) return(long)
  rows <- sort(unique(long$at[tested[twice]]))
  if (duplicates == "error") {
    first <- tested[twice][!duplicated(key[twice])]
    data_error("results", long$column, rows, "several results for one patient and day",
               ids = id_on_day(id_key(pat$pid)[long$row[first]], long$day[first], origin),
               option = "duplicates",
               hint = "duplicates = \"positive_wins\" keeps one result per patient and day, positive if any is")
    return(long)
  }
  first <- tested[twice][!duplicated(key[twice])]
  shown <- id_on_day(id_key(pat$pid)[long$row[first]], long$day[first], origin)
  message(sprintf(
    "results: duplicates = \"positive_wins\" merged %d results into %d, one per patient and day, positive where any was: %s (%s)",
    sum(twice), length(unique(key[twice])), format_ids(shown), format_rows(rows)))
  # Positives last, so that they are the ones written into the matrix.
  subset_results(long, order(long$value))
}

# The results read into a matrix of patients by study days; NULL when the
# patients could not be read.
tests_matrix <- function(results, pat, studyspan, origin, duplicates, outside_stay, labels,
                         reading = day_reading(), words = result_words()) {
  long <- if (is.matrix(results)) {
    results_from_matrix(results, pat, studyspan, words)
  } else {
    results_from_long(results, pat, origin, reading, words)
  }
  if (is.null(long)) return(NULL)
  long <- drop_outside_stays(long, pat, studyspan, origin, outside_stay)
  long <- merge_duplicates(long, pat, studyspan, origin, duplicates)
  tests <- matrix(-1L, nrow(pat), studyspan, dimnames = list(labels, NULL))
  tested <- long$value >= 0L
  tests[cbind(long$row[tested], long$day[tested])] <- long$value[tested]
  tests
}
