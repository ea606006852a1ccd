# How often the 95% posterior intervals of p, z and beta cover the truth on
# simulated wards, for the exact and the reference kernel run on the same
# data.  Run from anywhere with the package installed:
#   Rscript bench/kernel_coverage.R [n_seeds] [iterations] [cores]
# Defaults: 40 seeds, 6000 iterations (the first third dropped); the wards
# run side by side, about 2 s per ward and kernel on one core.  The TD model
# with additions and removals is used, so that carriers who never test
# positive can be represented (under IS only the exact kernel adds and
# removes them; bench/kernel_sbc.R calibrates both models).
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
# The helpers sit beside this script.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

args <- commandArgs(trailingOnly = TRUE)
n_seeds <- if (length(args) >= 1) as.integer(args[1]) else 40L
iter <- if (length(args) >= 2) as.integer(args[2]) else 6000L
cores <- if (length(args) >= 3) as.integer(args[3]) else max(1L, parallel::detectCores() - 1L)
burnin <- iter %/% 3

truth <- c(p = 0.15, z = 0.8, beta = 0.02)
kernels <- c("exact", "reference")
watched <- names(truth)

simulate <- function(seed) {
  set.seed(seed)
  simulate_ward(num_patients = 80, studyspan = 60, p = truth[["p"]], z = truth[["z"]],
                beta = truth[["beta"]], genetic_model = "TD", n_sequences = 15)
}

# 1 when the equal-tailed 95% interval of each parameter holds its truth.
covers <- function(draws) {
  q <- apply(draws[, watched, drop = FALSE], 2, stats::quantile, c(0.025, 0.975))
  c(as.numeric(q[1, ] <= truth & truth <= q[2, ]), q[2, ] - q[1, ])
}

started <- Sys.time()
one_ward <- function(seed) {
  sim <- simulate(seed)
  rows <- lapply(kernels, function(k) {
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", augmode = 2,
                        chains = 1, seed = seed, burnin = burnin, kernel = k,
                        out_dir = file.path(tempdir(), sprintf("ward%d-%s", seed, k)),
                        quiet = TRUE)
    unlink(dirname(fit$chains[[1]]$trace), recursive = TRUE)
    c(seed = seed, kernel = match(k, kernels), covers(velquor:::kept_chains(fit)[[1]]$draws))
  })
  do.call(rbind, rows)
}
res <- as.data.frame(run_wards(seq_len(n_seeds), one_ward, cores))
names(res) <- c("seed", "kernel", paste0("cover_", watched), paste0("width_", watched))
res$kernel <- kernels[res$kernel]

cat(sprintf("%d simulated wards (80 patients, 60 days, TD), %d iterations, burn-in %d\n",
            n_seeds, iter, burnin))
cat(sprintf("truth: %s\n", paste(names(truth), truth, sep = " = ", collapse = ", ")))
cat("\n95% interval coverage (share of wards) and mean interval width:\n")
for (k in kernels) {
  r <- res[res$kernel == k, ]
  cat(sprintf("  %-9s %s\n", k, paste(sprintf("%s %.3f (width %.4f)", watched,
                                               colMeans(r[paste0("cover_", watched)]),
                                               colMeans(r[paste0("width_", watched)])),
                                       collapse = "   ")))
}
cat(sprintf("\n%.0f seconds\n", as.numeric(difftime(Sys.time(), started, units = "secs"))))
