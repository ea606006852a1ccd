# Reading a chain's trace back against sampling it, at hospital scale (2,000
# patients over a year, 300 sequences, n_aug 50), both genetic models.
# Run from the package root with velquor installed:
#   Rscript bench/read_vs_sample.R [iterations]
library(velquor)

# CPU seconds of the process (both steps run in it), steadier than the wall
# clock on a shared machine.  The reader parses a large trace on several
# threads, so its wall time is shown too: that is what a user waits.
cpu <- function(t) t[["user.self"]] + t[["sys.self"]]

# R's garbage is collected before each step; the collections that the
# read's own allocations still set off are shown apart, since their cost is
# that of marking every object of the session, whatever is read.
gc_seconds <- function() sum(gc.time()[1:2])

argv <- commandArgs(trailingOnly = TRUE)
iter <- as.integer(if (length(argv) > 0) argv[1] else 5000)
for (model in c("TD", "IS")) {
  set.seed(3)
  sim <- simulate_ward(num_patients = 2000, studyspan = 365, beta = 0.0015,
                       genetic_model = model, n_sequences = 300, mean_stay = 7)
  augmode <- if (model == "TD") 2 else 1
  dir <- tempfile("velquor-read-")
  total <- cpu(system.time(
    fit <- velquor_mcmc(sim$data, iter = iter, n_aug = 50, genetic_model = model,
                        augmode = augmode, chains = 1, out_dir = dir, quiet = TRUE)
  ))
  trace <- fit$settings$trace_files[1]
  # The median of five reads: one read is a fraction of a second, which a
  # loaded machine stretches at random.
  reads <- vapply(1:5, function(k) {
    invisible(gc())
    gc_before <- gc_seconds()
    t <- system.time(tr <<- read_trace(trace, nrow(sim$data$patients)), gcFirst = FALSE)
    c(cpu(t), gc_seconds() - gc_before, t[["elapsed"]])
  }, numeric(3))
  middle <- order(reads[1, ])[3]
  reading <- reads[1, middle]
  collecting <- reads[2, middle]
  waiting <- stats::median(reads[3, ])
  stopifnot(nrow(tr$draws) == iter)
  sampling <- total - reading  # velquor_mcmc reads the trace once itself
  cat(sprintf(paste0("%s, augmode %d: %d iterations sampled in %.2f s (%.0f per second); ",
                     "trace of %.0f MB read in %.2f s of CPU (%.2f s of it collecting R's garbage), ",
                     "%.2f s of wall time: %.1f%% of the sampling time (CPU), %.1f%% (wall)\n"),
              model, augmode, iter, sampling, iter / sampling, file.size(trace) / 2^20,
              reading, collecting, waiting, 100 * reading / sampling, 100 * waiting / sampling))
  unlink(dir, recursive = TRUE)
}
