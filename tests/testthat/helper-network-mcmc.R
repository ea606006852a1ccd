# A ward small enough to reason about by hand: 3 patients over 10 days.
# Patient 11 is imported on day 1, patient 12 acquires from it on day 3,
# patient 13 stays uncolonised; two sequences, one from each carrier.
tiny_args <- function(dir, ...) {
  results <- rbind(
    c(11L, 1L, 1L, -1L, 0L, 1L, rep(-1L, 5)),
    c(12L, -1L, 0L, 1L, 1L, -1L, 0L, 1L, -1L, -1L, -1L),
    c(13L, rep(-1L, 3), 0L, 0L, 0L, -1L, 0L, 0L, 0L)
  )
  args <- list(
    num_patients = 3L, pid = c(11L, 12L, 13L), adm = c(1L, 2L, 4L),
    dis = c(5L, 8L, 10L), coltime = c(1L, 3L, 0L), source = c(11L, 11L, 0L),
    group = c(11L, 11L, 0L), results = results, genmodel = 1L,
    num_sequences = 2L, seq_pid = c(11L, 12L), distance = matrix(c(0L, 2L, 2L, 0L), 2),
    n_iter = 3L, n_aug = 0L, studyspan = 10L, stepsd = c(0.002, 0.05, 0.02, 0.1),
    prior = rep(1, 8), run_id = 1L, out_prefix = file.path(dir, ""),
    print_exp = 3, augmode = 0L
  )
  utils::modifyList(args, list(...), keep.null = TRUE)
}

# A run's value and everything it printed.
run_capture <- function(args) {
  value <- NULL
  output <- utils::capture.output(value <- do.call(network_mcmc, args))
  list(value = value, output = output)
}

# Calls the registered routine directly, past the R-level checks, so that the
# sampler's own refusals can be reached.
call_routine <- function(args) {
  int <- function(x) as.integer(if (is.matrix(x)) t(x) else x)
  a <- args
  .C(velquor:::C_network_mcmc,
     int(a$num_patients), int(a$pid), int(a$adm), int(a$dis), int(a$coltime),
     int(a$source), int(a$group), int(a$results), int(a$genmodel),
     int(a$num_sequences), int(a$seq_pid), int(a$distance), int(a$n_iter),
     int(a$n_aug), int(a$studyspan), as.double(a$stepsd), as.double(a$prior),
     int(a$run_id), as.character(a$out_prefix), as.double(a$print_exp),
     int(a$augmode))
  invisible(NULL)
}

# The tab-separated fields of every line of a trace file.
trace_fields <- function(path) strsplit(readLines(path), "\t", fixed = TRUE)

# Positive and negative results on colonised days (colonisation day to
# discharge), the last row of a pid giving its results.
colonised_results <- function(args) {
  res <- args$results
  tp <- fn <- 0L
  for (i in which(args$coltime != 0)) {
    row <- max(which(res[, 1] == args$pid[i]))
    values <- res[row, seq(args$coltime[i], args$dis[i]) + 1L]
    tp <- tp + sum(values == 1L)
    fn <- fn + sum(values == 0L)
  }
  c(TP = tp, FN = fn)
}
