# Is a TD ward whose 95% interval misses beta or n_acq in bench/is_modes.R
# slow to mix, or is its posterior really away from the truth?  For each
# ward it runs one long chain from the default start and one from the true
# network (same seed), and prints for each start the truth's rank and the
# posterior mean of beta and n_acq, also over the first and last quarter of
# the kept draws: chains that end apart, or that drift, have not mixed.
#   Rscript bench/td_long_chains.R [iterations = 100000] [cores = 3] [wards = 1:20] [lib]
# Wards are those of bench/is_modes.R's TD run (same seeds and truth).
args <- commandArgs(trailingOnly = TRUE)
iter <- if (length(args) >= 1) as.integer(args[1]) else 100000L
cores <- if (length(args) >= 2) as.integer(args[2]) else 3L
wards <- if (length(args) >= 3) eval(parse(text = args[3])) else 1:20
lib <- if (length(args) >= 4) args[4] else NULL
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

one_ward <- function(w) {
  set.seed(w + 100000L)
  truth <- draw_truth("TD")
  sim <- simulate_ward(num_patients = 200, studyspan = 120, p = truth[["p"]], z = truth[["z"]],
                       beta = truth[["beta"]], gamma = truth[["gamma"]],
                       gamma_G = truth[["gamma_G"]], tpar = truth[["tpar"]],
                       genetic_model = "TD", n_sequences = 30)
  tr <- sim$truth
  truth <- c(truth, n_acq = sum(tr$coltime > 0 & tr$imported == 0))
  starts <- list(default = NULL, truth = tr[, c("pid", "coltime", "source", "group")])
  do.call(rbind, lapply(names(starts), function(s) {
    dir <- file.path(tempdir(), sprintf("long-%d-%s", w, s))
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", chains = 1, seed = w,
                        prior = prior, out_dir = dir, quiet = TRUE, progress = FALSE,
                        start = starts[[s]])
    unlink(dir, recursive = TRUE)
    d <- velquor:::kept_draws(fit)[[1]]$draws
    n <- nrow(d); q1 <- seq_len(n %/% 4); q4 <- seq(n - n %/% 4 + 1, n)
    row <- function(v) c(mean(d[, v] < truth[[v]]), mean(d[, v]), mean(d[q1, v]), mean(d[q4, v]),
                         posterior::ess_bulk(d[, v]))
    out <- c(row("beta"), row("n_acq"))
    names(out) <- paste(rep(c("beta", "n_acq"), each = 5), c("rank", "mean", "q1", "q4", "ess"), sep = "_")
    data.frame(ward = w, start = s, true_beta = truth[["beta"]], true_n_acq = truth[["n_acq"]], t(out))
  }))
}

out <- parallel::mclapply(wards, function(w) tryCatch(one_ward(w), error = function(e) conditionMessage(e)),
                          mc.cores = cores, mc.preschedule = FALSE)
for (i in which(vapply(out, is.character, TRUE))) cat(sprintf("ward %d failed: %s\n", wards[i], out[[i]]))
res <- do.call(rbind, out[!vapply(out, is.character, TRUE)])
utils::write.csv(res, "td_long_chains.csv", row.names = FALSE)
cat(sprintf("%d iterations per chain, one chain per start\n", iter))
print(format(res, digits = 3), row.names = FALSE)
