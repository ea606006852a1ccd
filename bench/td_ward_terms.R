# One TD ward of bench/is_modes.R taken apart: the terms of the
# log-likelihood (importations, tests, transmission, genetic pairs) and the
# counts behind them, for the true network at the true rates, the true
# network at the posterior mean rates, and the posterior draws (20 kept
# lines of one chain: mean and sd).  Also the largest gap between the
# trace's loglik and R's recount (bench/loglik_r.R) on those lines, which
# checks the native evaluation on a 200-patient ward.
#   Rscript bench/td_ward_terms.R [ward = 1] [iterations = 20000] [lib]
args <- commandArgs(trailingOnly = TRUE)
w <- if (length(args) >= 1) as.integer(args[1]) else 1L
iter <- if (length(args) >= 2) as.integer(args[2]) else 20000L
lib <- if (length(args) >= 3) args[3] else NULL
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))
source(file.path(dirname(script), "loglik_r.R"))

set.seed(w + 100000L)
truth <- draw_truth("TD")
sim <- simulate_ward(num_patients = 200, studyspan = 120, p = truth[["p"]], z = truth[["z"]],
                     beta = truth[["beta"]], gamma = truth[["gamma"]], gamma_G = truth[["gamma_G"]],
                     tpar = truth[["tpar"]], genetic_model = "TD", n_sequences = 30)
data <- sim$data
tr <- sim$truth[match(data$patients$pid, sim$truth$pid), ]
terms <- function(coltime, source, group, par) {
  imp <- source == data$patients$pid & source > 0
  c(loglik_epi(data$patients, data$tests, coltime, source, imp, par[["p"]], par[["z"]], par[["beta"]],
               parts = TRUE),
    genetic = loglik_td_pairs(data$seq_row, data$distance, group, par[["gamma"]], par[["gamma_G"]],
                              par[["tpar"]]),
    n_imports = sum(imp), n_acq = sum(!imp & coltime > 0),
    FN = sum(data$tests == 0L & col(data$tests) >= coltime & coltime > 0),
    never_positive = sum(coltime > 0 & rowSums(data$tests == 1L) == 0))
}
dir <- tempfile("terms-")
fit <- suppressWarnings(velquor_mcmc(data, iter = iter, genetic_model = "TD", chains = 1, seed = w,
                                     prior = prior, out_dir = dir, quiet = TRUE, progress = FALSE))
unlink(dir, recursive = TRUE)
ch <- ns$kept_chains(fit)[[1]]
zero <- function(x) { x[is.na(x)] <- 0L; x }
rows <- round(seq(1, nrow(ch$draws), length.out = 20))
post <- t(sapply(rows, function(r) terms(zero(ch$days[r, ]), zero(ch$sources[r, ]), zero(ch$groups[r, ]),
                                         ch$draws[r, ])))
gap <- max(vapply(rows, function(r) abs(loglik_line(ch, r, data, "TD") - ch$draws[r, "loglik"]), 0))
rates <- colMeans(ch$draws)
cat(sprintf("TD ward %d, %d iterations, one chain; largest |R - trace| loglik on %d lines: %.2g\n",
            w, iter, length(rows), gap))
print(rbind(truth = terms(tr$coltime, tr$source, tr$group, truth),
            `truth, posterior mean rates` = terms(tr$coltime, tr$source, tr$group, rates),
            `posterior mean` = colMeans(post), `posterior sd` = apply(post, 2, stats::sd)), digits = 4)
print(rbind(truth = truth, `posterior mean` = rates[names(truth)]), digits = 3)
