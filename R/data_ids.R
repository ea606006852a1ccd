# Patient ids are the user's: whole numbers, text or a factor.  The sampler
# numbers patients by their row instead; a stay of a readmitted patient is
# a patient of its own, known to the user as its id and stay number.

check_ids <- function(x, table, column) {
  if (is.factor(x) || is.character(x)) {
    blank <- is.na(x) | !nzchar(trimws(as.character(x)))
    if (any(blank)) data_error(table, column, which(blank), "missing value")
    return(x)
  }
  if (!is.numeric(x) || is.object(x)) {
    data_problem(table, column, NULL, sprintf(
      "ids must be whole numbers, text or a factor, not %s", class(x)[1]), fatal = TRUE)
  }
  if (anyNA(x)) data_error(table, column, which(is.na(x)), "missing value")
  bad <- which(!is.na(x) & (!is.finite(x) | x != round(x)))
  if (length(bad) > 0) data_error(table, column, bad, "not a whole number", ids = id_key(x[bad]))
  if (all(abs(x) <= .Machine$integer.max, na.rm = TRUE)) x <- as.integer(x)
  x
}

# Ids compared across tables whatever their type: 11, 11L, "11" and a
# factor level "11" are one patient.
id_key <- function(x) {
  if (is.numeric(x)) return(format(x, scientific = FALSE, trim = TRUE, digits = 15))
  as.character(x)
}

# Stay numbers of the patients' rows (1 for a patient seen once), or an
# error naming the repeated ids when readmissions are not to be separated.
separate_stays <- function(pid, adm, dis, readmissions) {
  key <- id_key(pid)
  repeated <- key %in% key[duplicated(key)]
  if (!any(repeated)) return(NULL)
  if (readmissions == "error") {
    data_error("patients", "pid", which(repeated), "duplicated pid", ids = key[repeated],
               option = "readmissions",
               hint = "if these are readmissions, readmissions = \"separate\" makes each stay a patient of its own")
    return(NULL)
  }
  ord <- order(key, adm)
  same <- c(FALSE, key[ord][-1] == key[ord][-length(ord)])
  overlap <- which(same & adm[ord] <= c(NA, dis[ord][-length(ord)]))
  if (length(overlap) > 0) {
    bad <- sort(unique(c(ord[overlap], ord[overlap - 1])))
    data_error("patients", "adm", bad, "stays of one pid overlap", ids = key[bad])
  }
  stay <- integer(length(key))
  stay[ord] <- stats::ave(seq_along(ord), key[ord], FUN = seq_along)
  message(sprintf(
    "patients: readmissions = \"separate\" made the %d stays of %d repeated pids patients of their own: %s (%s)",
    sum(repeated), length(unique(key[repeated])), format_ids(unique(key[repeated])),
    format_rows(which(repeated))))
  stay
}

# One text key per patient: its id, with "#stay" for a readmitted one.
patient_labels <- function(data) {
  pat <- data$patients
  key <- id_key(pat$pid)
  if (is.null(pat$stay)) return(key)
  readmitted <- key %in% key[duplicated(key)]
  ifelse(readmitted, paste0(key, "#", pat$stay), key)
}

# The patients of rows `index` as the user knows them: their id and, after
# separated readmissions, their stay; `prefix` names the columns.
id_columns <- function(data, index, prefix = "pid") {
  pat <- data$patients
  out <- stats::setNames(data.frame(pat$pid[index], row.names = NULL), prefix)
  if (!is.null(pat$stay)) {
    out[[if (prefix == "pid") "stay" else paste0(prefix, "_stay")]] <- pat$stay[index]
  }
  out
}

# Rows of the patients named by `x`: ids, or "id#stay" labels for the
# stays of a readmitted patient.
patient_rows <- function(data, x) match(id_key(x), patient_labels(data))

# The row of each (id, day): the stay that holds the day, else the id's
# first stay (where the day then falls outside the stay).
stay_rows <- function(key, day, pat) {
  pat_key <- id_key(pat$pid)
  row <- match(key, pat_key)
  readmitted <- which(key %in% pat_key[duplicated(pat_key)] & !is.na(day))
  for (i in readmitted) {
    within <- which(pat_key == key[i] & pat$adm <= day[i] & day[i] <= pat$dis)
    if (length(within) > 0) row[i] <- within[1]
  }
  row
}
