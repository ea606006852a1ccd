# Which part of the network moves slowly on a TD ward of bench/is_modes.R?
# One chain: for n_acq, the colonised count (changed only by additions and
# removals), the acquisitions among patients with a positive result
# (changed only by switches between importation and acquisition), the
# colonised patients never positive and beta, the posterior mean and sd,
# the bulk ESS of the kept draws, and how often and how far each moves
# from one iteration to the next.
#   Rscript bench/td_move_mixing.R [iterations = 20000] [lib] [wards = 1 75]
args <- commandArgs(trailingOnly = TRUE)
iter <- if (length(args) >= 1) as.integer(args[1]) else 20000L
lib <- if (length(args) >= 2 && nzchar(args[2])) args[2] else NULL
wards <- if (length(args) >= 3) as.integer(args[-(1:2)]) else c(1L, 75L)
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

for (w in wards) {
  set.seed(w + 100000L)
  truth <- draw_truth("TD")
  sim <- simulate_ward(num_patients = 200, studyspan = 120, p = truth[["p"]], z = truth[["z"]],
                       beta = truth[["beta"]], gamma = truth[["gamma"]], gamma_G = truth[["gamma_G"]],
                       tpar = truth[["tpar"]], genetic_model = "TD", n_sequences = 30)
  dir <- tempfile("mix-")
  fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", chains = 1, seed = w, prior = prior,
                      out_dir = dir, quiet = TRUE, progress = FALSE)
  unlink(dir, recursive = TRUE)
  ch <- velquor:::kept_chains(fit)[[1]]
  d <- ch$draws
  pos <- rowSums(sim$data$tests == 1L) > 0
  days <- ch$days; days[is.na(days)] <- 0L
  src <- ch$sources; src[is.na(src)] <- 0L
  imp <- src == matrix(sim$data$patients$pid, nrow(src), ncol(src), byrow = TRUE)
  series <- list(n_acq = d[, "n_acq"], `colonised (additions, removals)` = d[, "n_imports"] + d[, "n_acq"],
                 `acquisitions among positives (switches)` = rowSums(!imp[, pos] & days[, pos] > 0),
                 `colonised, never positive` = rowSums(days[, !pos, drop = FALSE] > 0), beta = d[, "beta"])
  tab <- t(vapply(series, function(x) {
    c(mean = mean(x), sd = stats::sd(x), ess = if (stats::sd(x) > 0) posterior::ess_bulk(x) else NA,
      moves_per_iteration = mean(diff(x) != 0), mean_abs_step = mean(abs(diff(x))))
  }, numeric(5)))
  tr <- sim$truth
  cat(sprintf("\nward %d (z %.2f, p %.2f, beta %.4f; truth: %d acquisitions, %d colonised), %d kept draws\n",
              w, truth[["z"]], truth[["p"]], truth[["beta"]], sum(tr$coltime > 0 & tr$imported == 0),
              sum(tr$coltime > 0), nrow(d)))
  print(signif(tab, 3))
}
