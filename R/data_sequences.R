# Sequences and their distance matrix.  A matrix with dimnames (or a dist
# object with labels) is matched to the sequences by name; without
# `sequences` its names are the sequenced patients.  Laboratories name
# their matrices by isolate instead: `isolates` then says whose each
# isolate is, and the matrix is matched to it by name.

# A distance matrix as read.csv() reads it: a data frame whose names are
# its first column (or its row names), the column names mangled into
# syntactic names unless check.names = FALSE.
distance_from_table <- function(distance) {
  if (!is.data.frame(distance)) return(distance)
  labels <- if (.row_names_info(distance) > 0) row.names(distance) else NULL
  if (ncol(distance) > 0 && !is.numeric(distance[[1]]) && !is.logical(distance[[1]])) {
    labels <- as.character(distance[[1]])
    distance <- distance[-1]
  }
  numeric <- vapply(distance, function(x) is.numeric(x) || is.logical(x), TRUE)
  if (!all(numeric)) {
    data_problem("distance", NULL, NULL, sprintf(
      "columns %s are not numbers", format_ids(names(distance)[!numeric])), fatal = TRUE)
  }
  m <- as.matrix(distance)
  if (!is.null(labels)) {
    if (length(labels) == ncol(m) &&
        (identical(colnames(m), labels) || identical(colnames(m), make.names(labels, unique = TRUE)))) {
      dimnames(m) <- list(labels, labels)
    } else {
      rownames(m) <- labels
    }
  }
  m
}

distance_names <- function(distance) {
  if (inherits(distance, "dist")) return(attr(distance, "Labels"))
  rn <- rownames(distance)
  cn <- colnames(distance)
  if (!is.null(rn) && !is.null(cn) && !identical(rn, cn)) {
    data_problem("distance", NULL, NULL,
                 "row names and column names differ; name both by the sequences' pids (or isolates)",
                 fatal = TRUE)
  }
  if (is.null(rn)) cn else rn
}

# Keys that tell apart the several sequences of one patient, in order.
occurrence_key <- function(x) paste(x, stats::ave(seq_along(x), x, FUN = seq_along), sep = "\r")

match_distance <- function(distance, names, seq_key) {
  a <- occurrence_key(names)
  b <- occurrence_key(seq_key)
  extra <- unique(names[!a %in% b])
  absent <- unique(seq_key[!b %in% a])
  if (length(extra) > 0 || length(absent) > 0) {
    show <- function(x) format_ids(x, 10)
    data_problem("distance", NULL, which(!a %in% b), paste0(
      "its names disagree with sequences",
      if (length(extra) > 0) paste0("; names not in sequences (or named more often): ", show(extra)),
      if (length(absent) > 0) paste0("; sequences without a row of distance: ", show(absent))),
      ids = c(extra, absent), fatal = TRUE)
  }
  o <- match(b, a)
  distance[o, o, drop = FALSE]
}

# The patient row of each sequence.  A readmitted patient's sequence goes
# to the stay holding its `day` when the sequences give one, else to its
# first stay with a positive result (isolates come from positive swabs).
sequence_rows <- function(key, day, pat, tests) {
  rows <- stay_rows(key, day, pat)
  pat_key <- id_key(pat$pid)
  readmitted <- which(key %in% pat_key[duplicated(pat_key)] & is.na(day))
  positive <- rowSums(tests == 1L) > 0
  for (i in readmitted) {
    stays <- which(pat_key == key[i])
    hit <- stays[positive[stays]]
    if (length(hit) > 0) rows[i] <- hit[which.min(pat$adm[hit])]
  }
  rows
}

# The distance matrix as a numeric square matrix, its values checked in the
# user's rows; `names` name the rows in messages.
distance_matrix <- function(distance, names) {
  if (inherits(distance, "dist")) distance <- as.matrix(distance)
  if (!is.matrix(distance) || !(is.numeric(distance) || is.logical(distance))) {
    data_problem("distance", NULL, NULL, "must be a numeric matrix or a dist object", fatal = TRUE)
  }
  if (nrow(distance) != ncol(distance)) {
    data_problem("distance", NULL, NULL, sprintf("not square (%d rows, %d columns)",
                                                 nrow(distance), ncol(distance)), fatal = TRUE)
  }
  storage.mode(distance) <- "double"
  fault <- function(cells, problem) {
    if (!any(cells)) return(invisible())
    rows <- sort(unique(row(distance)[which(cells)]))
    data_error("distance", "values", rows, problem, ids = names[rows])
  }
  fault(is.na(distance), "missing distance")
  fault(!is.na(distance) & distance < 0, "negative distance")
  fault(!is.na(distance) & (!is.finite(distance) | distance != round(distance)),
        "not a whole number")
  fault(is.finite(distance) & distance > .Machine$integer.max,
        sprintf("distance beyond %d", .Machine$integer.max))
  fault(!is.na(distance) & !is.na(t(distance)) & distance != t(distance), "not symmetric")
  distance
}

as_distance <- function(distance) {
  distance[!is.finite(distance) | abs(distance) > .Machine$integer.max] <- NA
  storage.mode(distance) <- "integer"
  dimnames(distance) <- NULL
  distance
}

no_sequences <- function() {
  list(seq_pid = integer(0), seq_row = integer(0), distance = matrix(0L, 0, 0))
}

# `pat` and `tests` are NULL when the patients could not be read: the
# sequences are then checked on their own.
check_sequences <- function(sequences, distance, pat, tests, origin, isolates = NULL,
                            reading = day_reading()) {
  if (is.null(sequences) && is.null(distance) && is.null(isolates)) return(no_sequences())
  distance <- distance_from_table(distance)
  if (!is.null(isolates)) {
    return(isolate_sequences(isolates, distance, pat, tests, origin, reading))
  }
  names <- if (is.null(distance)) NULL else distance_names(distance)
  if (is.null(distance) || (is.null(sequences) && is.null(names))) {
    input_error("sequences and distance go together: give both or neither (or a distance matrix named by pid, or isolates)")
  }
  by_names <- is.null(sequences)
  dmat <- distance_matrix(distance, names)
  if (by_names) sequences <- names
  day <- NULL
  if (is.data.frame(sequences)) {
    require_columns(sequences, "sequences", "pid")
    if (!is.null(sequences$day) && !is.null(pat)) {
      day <- study_days(sequences$day, "sequences", "day", origin, reading,
                        ids = id_key(sequences$pid))
    }
    sequences <- sequences$pid
  }
  seq_pid <- check_ids(sequences, "sequences", "pid")
  key <- id_key(seq_pid)
  if (!is.null(names)) {
    dmat <- match_distance(dmat, names, key)
  } else if (nrow(dmat) != length(key)) {
    data_problem("distance", NULL, NULL, sprintf("%d rows but %d sequences", nrow(dmat),
                                                 length(key)), fatal = TRUE)
  }
  if (is.null(pat)) return(NULL)
  if (is.null(day)) day <- rep(NA_integer_, length(key))
  seq_row <- sequence_rows(key, day, pat, tests)
  unknown <- which(is.na(seq_row) & !is.na(seq_pid))
  if (length(unknown) > 0) {
    if (by_names) {
      data_error("distance", "names", unknown, "names not pids of patients", ids = key[unknown],
                 option = "isolates",
                 hint = "if the matrix is named by isolate, isolates = data.frame(isolate, pid) says whose each is")
    } else {
      data_error("sequences", "pid", unknown, "pid not in patients", ids = key[unknown])
    }
  }
  list(seq_pid = seq_pid, seq_row = seq_row, distance = as_distance(dmat))
}

# Sequences named by isolate: the rows of `distance` in its own order, each
# the isolate of the patient `isolates` gives (and of the stay holding its
# day, if a day is given).
isolate_sequences <- function(isolates, distance, pat, tests, origin, reading) {
  require_columns(isolates, "isolates", c("isolate", "pid"))
  if (is.null(distance)) input_error("isolates need a distance matrix named by isolate")
  names <- distance_names(distance)
  if (is.null(names)) {
    data_problem("distance", NULL, NULL,
                 "no names: with isolates, name its rows and columns by isolate", fatal = TRUE)
  }
  dmat <- distance_matrix(distance, names)
  isolate <- id_key(check_ids(isolates$isolate, "isolates", "isolate"))
  twice <- which(isolate %in% isolate[duplicated(isolate)])
  if (length(twice) > 0) {
    data_error("isolates", "isolate", twice, "duplicated isolate", ids = isolate[twice])
  }
  names <- id_key(names)
  dup_names <- which(names %in% names[duplicated(names)])
  if (length(dup_names) > 0) {
    data_error("distance", "names", dup_names, "duplicated isolate", ids = names[dup_names])
  }
  at <- match(names, isolate)
  unlisted <- which(is.na(at))
  if (length(unlisted) > 0) {
    data_error("distance", "names", unlisted, "isolates not in isolates", ids = names[unlisted])
  }
  left_out <- setdiff(seq_along(isolate), at)
  if (length(left_out) > 0) {
    message(sprintf("isolates: %d isolate%s without a row of distance left out (%s)",
                    length(left_out), if (length(left_out) > 1) "s" else "",
                    format_ids(isolate[left_out])))
  }
  pid <- check_ids(isolates$pid, "isolates", "pid")
  if (is.null(pat) || length(unlisted) > 0) return(NULL)
  key <- id_key(pid)
  day <- if (is.null(isolates$day)) rep(NA_integer_, length(key)) else {
    study_days(isolates$day, "isolates", "day", origin, reading, ids = isolate,
               allow_missing = TRUE)
  }
  rows <- sequence_rows(key, day, pat, tests)
  unknown <- which(is.na(rows) & !is.na(pid) & seq_along(rows) %in% at)
  if (length(unknown) > 0) {
    data_error("isolates", "pid", unknown, "pid not in patients",
               ids = sprintf("%s (isolate %s)", key[unknown], isolate[unknown]))
  }
  list(seq_pid = pid[at], seq_row = rows[at], distance = as_distance(dmat))
}
