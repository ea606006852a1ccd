# The fit's memory and the speed of its answers and reading, against the
# dense matrices a fit held before (8 bytes per patient per iteration for
# sources and groups), side by side in one run. From the package root with
# velquor installed:
#   Rscript bench/fit_memory.R          # both parts
#   Rscript bench/fit_memory.R hospital # 3 chains x 5,000 iterations x 2,000 patients, sampled
#   Rscript bench/fit_memory.R large    # 4 chains x 10,000 iterations x 20,000 patients
# The large part builds its fit from synthetic traces of that size (a run
# of it would take hours): the network of a simulated ward, in which a
# third of the colonised patients change source, group and day from one
# iteration to the next, as in a sampled chain at hospital scale. They are
# written by another R process; the peak resident set (VmHWM) is that of
# the session that reads them into a fit and answers from it.
library(velquor)
source("bench/proc_status.R")

argv <- commandArgs(trailingOnly = TRUE)
part <- if (length(argv) > 0) argv[1] else "both"
mb <- function(x) as.numeric(utils::object.size(x)) / 2^20

# The median seconds of `times` calls of `f`.
seconds <- function(f, times = 5) {
  stats::median(vapply(seq_len(times), function(i) {
    invisible(gc())
    system.time(f())[["elapsed"]]
  }, 0))
}

# What the answers did over the dense matrices of every chain.
dense_pooled <- function(chains, what, rows) {
  do.call(rbind, lapply(chains, function(ch) ch[[what]][rows, , drop = FALSE]))
}
dense_status <- function(chains, rows) {
  src <- dense_pooled(chains, "sources", rows)
  n <- ncol(src)
  cbind(imp = colMeans(src == rep(seq_len(n), each = nrow(src))), none = colMeans(src == 0L))
}
dense_edges <- function(chains, rows) {
  src <- dense_pooled(chains, "sources", rows)
  n <- ncol(src)
  patient <- col(src)
  acq <- src > 0L & src <= n & src != patient
  runs <- rle(sort((patient[acq] - 1) * n + (src[acq] - 1)))
  data.frame(patient = runs$values %/% n + 1, source = runs$values %% n + 1,
             probability = runs$lengths / nrow(src))
}

hospital <- function() {
  set.seed(3)
  sim <- simulate_ward(num_patients = 2000, studyspan = 365, beta = 0.0015,
                       genetic_model = "TD", n_sequences = 300, mean_stay = 7)
  dir <- tempfile("velquor-memory-")
  sampling <- system.time(
    fit <- velquor_mcmc(sim$data, iter = 5000, genetic_model = "TD", chains = 3,
                        out_dir = dir, quiet = TRUE)
  )[["elapsed"]]
  # The same chains as the dense matrices a fit held, with and without days.
  dense <- velquor:::kept_chains(fit, burnin = 0)
  no_days <- lapply(dense, function(ch) {
    ch$days <- NULL
    ch
  })
  cat(sprintf("hospital: 3 chains x 5,000 iterations x 2,000 patients (n_aug 2,000), sampled in %.0f s\n",
              sampling))
  cat(sprintf("  fit, compact with days:   %7.1f MB (its chains %.1f MB)\n",
              mb(fit), mb(fit$chains)))
  cat(sprintf("  chains, dense without days: %5.1f MB (%.1f times the compact chains)\n",
              mb(no_days), mb(no_days) / mb(fit$chains)))
  cat(sprintf("  chains, dense with days:    %5.1f MB (%.1f times)\n",
              mb(dense), mb(dense) / mb(fit$chains)))
  for (m in c("sources", "groups", "days")) {
    r <- fit$chains[[1]][[m]]
    cat(sprintf("    %-7s %8.0f runs per chain, %.1f changes per iteration\n", m,
                length(r$start), (length(r$start) - r$ncol) / (r$nrow - 1)))
  }

  rows <- velquor:::kept_rows(fit)
  pids <- patient_status(fit)$pid[1:50]
  timings <- rbind(
    "pooled sources" = c(seconds(function() velquor:::pooled(fit, "sources")),
                         seconds(function() dense_pooled(no_days, "sources", rows))),
    # Today's kept_chains() cut draws, sources and groups; the compact one
    # writes out the days too.
    "kept_chains" = c(seconds(function() velquor:::kept_chains(fit)),
                      seconds(function() lapply(no_days, function(ch) {
                        for (m in c("draws", "sources", "groups")) ch[[m]] <- ch[[m]][rows, , drop = FALSE]
                        ch
                      }))),
    "kept_chains, dense with days" = c(NA, seconds(function() lapply(dense, function(ch) {
                        for (m in c("draws", "sources", "groups", "days")) ch[[m]] <- ch[[m]][rows, , drop = FALSE]
                        ch
                      }))),
    "patient_status" = c(seconds(function() patient_status(fit)), seconds(function() dense_status(no_days, rows))),
    "acquisition edges" = c(seconds(function() velquor:::acquisition_edges(fit)),
                            seconds(function() dense_edges(no_days, rows))),
    "pooled days" = c(seconds(function() velquor:::pooled(fit, "days")),
                      seconds(function() dense_pooled(dense, "days", rows))))
  colnames(timings) <- c("compact", "dense")
  cat("  seconds (median of 5), compact fit beside the dense matrices:\n")
  print(data.frame(round(timings, 3), ratio = round(timings[, 1] / timings[, 2], 2)))
  stopifnot(all.equal(patient_status(fit)$p_importation, unname(dense_status(no_days, rows)[, 1])))

  # Reading a chain: its trace and days file into the compact form, beside
  # the dense reading of both files.
  tr <- fit$chains[[1]]$trace
  dd <- fit$chains[[1]]$days_file
  compact_read <- seconds(function() velquor:::read_chain_files(tr, dd, sim$data))
  dense_read <- seconds(function() {
    read_trace(tr, 2000)
    read_days(dd, 2000)
  })
  dense_trace <- seconds(function() read_trace(tr, 2000))
  cat(sprintf("  reading a chain (trace %.0f MB, days file %.0f MB): compact %.2f s, dense %.2f s (ratio %.2f); the trace alone, dense: %.2f s\n",
              file.size(tr) / 2^20, file.size(dd) / 2^20, compact_read, dense_read,
              compact_read / dense_read, dense_trace))
  unlink(dir, recursive = TRUE)
}

# Writes synthetic traces and days files of `chains` chains in `dir`, with
# the ward's data as data.rds, from another R process.
write_large <- function(dir, chains, iter, n) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(velquor)",
    "argv <- commandArgs(trailingOnly = TRUE)",
    "dir <- argv[1]; chains <- as.integer(argv[2]); iter <- as.integer(argv[3]); n <- as.integer(argv[4])",
    "set.seed(5)",
    "sim <- simulate_ward(num_patients = n, studyspan = 3650, beta = 0.00015, n_sequences = 0, mean_stay = 7)",
    "saveRDS(sim$data, file.path(dir, 'data.rds'))",
    "tr <- sim$truth",
    "colonised <- which(tr$coltime > 0)",
    "write_chain <- function(k) {",
    "  set.seed(k)",
    "  src <- tr$source; grp <- tr$group; day <- tr$coltime",
    "  trace <- file(file.path(dir, sprintf('WGS_mcmc%d.txt', k)), 'w')",
    "  days <- file(file.path(dir, sprintf('WGS_days%d.txt', k)), 'w')",
    "  moving <- max(1L, length(colonised) %/% 3L)",
    "  for (it in seq_len(iter)) {",
    "    who <- colonised[sample.int(length(colonised), moving)]",
    "    src[who] <- ifelse(src[who] == tr$source[who], sample(colonised, moving, TRUE), tr$source[who])",
    "    who <- colonised[sample.int(length(colonised), moving)]",
    "    grp[who] <- ifelse(grp[who] == tr$group[who], sample(c(grp[colonised], 0L), moving, TRUE), tr$group[who])",
    "    who <- colonised[sample.int(length(colonised), moving)]",
    "    day[who] <- pmax(1L, pmin(tr$dis[who], tr$adm[who] + sample(0:5, moving, TRUE)))",
    "    lead <- sprintf('%.8f', c(runif(6), length(colonised), 0, 0, -runif(1, 1e4, 2e4)))",
    "    writeLines(paste(c(lead, src, grp), collapse = '\\t'), trace)",
    "    writeLines(paste(day, collapse = '\\t'), days)",
    "  }",
    "  close(trace); close(days)",
    "}",
    "invisible(parallel::mclapply(seq_len(chains), write_chain, mc.cores = chains))"), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c(script, dir, chains, iter, n))
  stopifnot(status == 0)
}

large <- function() {
  chains <- 4
  iter <- 10000
  n <- 20000
  dir <- tempfile("velquor-large-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  written <- system.time(write_large(dir, chains, iter, n))[["elapsed"]]
  data <- readRDS(file.path(dir, "data.rds"))
  files <- file.path(dir, sprintf("WGS_mcmc%d.txt", seq_len(chains)))
  before <- status_mb("VmHWM")
  # The counts of the leading fields are made up: no line's counts are read.
  reading <- system.time(fit <- read_fit(files, data, genetic_model = "none"))[["elapsed"]]
  after_read <- status_mb("VmHWM")
  answering <- system.time({
    status <- patient_status(fit)
    edges <- who_colonised_whom(fit, min_prob = 0.1)
    sums <- summary(fit)
  })[["elapsed"]]
  peak <- status_mb("VmHWM")
  cat(sprintf("large: %d chains x %d iterations x %d patients, synthetic traces of %.0f MB and days files of %.0f MB (written in %.0f s by another process)\n",
              chains, iter, n, sum(file.size(files)) / 2^20,
              sum(file.size(file.path(dir, sprintf("WGS_days%d.txt", seq_len(chains))))) / 2^20, written))
  cat(sprintf("  fit: %.0f MB (dense sources, groups and days would be %.0f MB); read in %.0f s\n",
              mb(fit), chains * iter * n * 3 * 4 / 2^20, reading))
  cat(sprintf("  peak RSS of the session: %.0f MB before reading, %.0f MB after read_fit(), %.0f MB after patient_status(), who_colonised_whom() and summary() (%.0f s; %d edges)\n",
              before, after_read, peak, answering, nrow(edges)))
}

if (part %in% c("both", "hospital")) hospital()
if (part %in% c("both", "large")) large()
