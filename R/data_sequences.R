# Sequences and their distance matrix.  A matrix with dimnames (or a dist
# object with labels) is matched to the sequences by name; without
# `sequences` its names are the sequenced patients.

distance_names <- function(distance) {
  if (inherits(distance, "dist")) return(attr(distance, "Labels"))
  if (!is.matrix(distance)) return(NULL)
  rn <- rownames(distance)
  cn <- colnames(distance)
  if (!is.null(rn) && !is.null(cn) && !identical(rn, cn)) {
    stop("distance: row names and column names differ; name both by the sequences' pids",
         call. = FALSE)
  }
  if (is.null(rn)) cn else rn
}

# Keys that tell apart the several sequences of one patient, in order.
occurrence_key <- function(x) paste(x, stats::ave(seq_along(x), x, FUN = seq_along), sep = "\r")

match_distance <- function(distance, names, seq_key) {
  if (inherits(distance, "dist")) distance <- as.matrix(distance)
  a <- occurrence_key(names)
  b <- occurrence_key(seq_key)
  extra <- unique(names[!a %in% b])
  absent <- unique(seq_key[!b %in% a])
  if (length(extra) > 0 || length(absent) > 0) {
    show <- function(x) paste(utils::head(x, 10), collapse = ", ")
    stop(paste0("distance: its names disagree with sequences",
                if (length(extra) > 0) paste0("; names not in sequences (or named more often): ", show(extra)),
                if (length(absent) > 0) paste0("; sequences without a row of distance: ", show(absent))),
         call. = FALSE)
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

check_sequences <- function(sequences, distance, pat, tests, origin) {
  if (is.null(sequences) && is.null(distance)) {
    return(list(seq_pid = integer(0), seq_row = integer(0), distance = matrix(0L, 0, 0)))
  }
  names <- if (is.null(distance)) NULL else distance_names(distance)
  if (is.null(distance) || (is.null(sequences) && is.null(names))) {
    stop("sequences and distance go together: give both or neither (or a distance matrix named by pid)",
         call. = FALSE)
  }
  if (is.null(sequences)) sequences <- names
  day <- NULL
  if (is.data.frame(sequences)) {
    require_columns(sequences, "sequences", "pid")
    if (!is.null(sequences$day)) day <- study_days(sequences$day, "sequences", "day", origin)
    sequences <- sequences$pid
  }
  seq_pid <- check_ids(sequences, "sequences", "pid")
  key <- id_key(seq_pid)
  if (is.null(day)) day <- rep(NA_integer_, length(key))
  seq_row <- sequence_rows(key, day, pat, tests)
  unknown <- which(is.na(seq_row))
  if (length(unknown) > 0) data_error("sequences", "pid", unknown, "pid not in patients")
  if (!is.null(names)) distance <- match_distance(distance, names, key)
  list(seq_pid = seq_pid, seq_row = seq_row,
       distance = check_distance(distance, length(seq_pid)))
}
