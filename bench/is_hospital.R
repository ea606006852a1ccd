# The IS hospital ward of 2,000 patients: one chain per seed with the
# defaults of velquor_mcmc(), side by side; bulk ESS per second of every
# quantity (the slowest marked) and each chain's means.
#   Rscript bench/is_hospital.R [seeds = 2] [iter = 10000] [lib]
args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1) as.integer(args[1]) else 2L
iter <- if (length(args) >= 2) as.integer(args[2]) else 10000L
lib <- if (length(args) >= 3) args[3] else NULL
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
options(width = 200)
set.seed(1)
sim <- simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7, beta = 0.004)
q <- c("p", "z", "beta", "gamma", "gamma_G", "tpar", "n_imports", "n_acq", "n_groups", "loglik")
rows <- parallel::mclapply(seq_len(seeds), function(seed) {
  dir <- file.path(tempdir(), sprintf("hospital-%d", seed))
  started <- Sys.time()
  fit <- velquor_mcmc(sim$data, iter = iter, chains = 1, seed = seed, out_dir = dir, quiet = TRUE)
  seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  unlink(dir, recursive = TRUE)
  d <- velquor:::kept_draws(fit)[[1]]$draws
  ess <- apply(d[, q], 2, posterior::ess_bulk)
  data.frame(seed = seed, seconds = seconds, t(setNames(ess / seconds, paste0("ess_s_", q))),
             t(setNames(colMeans(d[, q]), paste0("mean_", q))),
             t(setNames(apply(d[, q], 2, posterior::mcse_mean), paste0("mcse_", q))))
}, mc.cores = seeds)
res <- do.call(rbind, rows)
cat(sprintf("IS hospital ward (2,000 patients, 365 days, 300 sequences), %d iterations, defaults\n", iter))
for (r in seq_len(nrow(res))) {
  e <- unlist(res[r, paste0("ess_s_", q)])
  cat(sprintf("seed %d: %.0f s; slowest ESS/s %.2f (%s)\n  ESS/s: %s\n  means: %s\n", res$seed[r],
              res$seconds[r], min(e), q[which.min(e)],
              paste(sprintf("%s %.2f", q, e), collapse = " "),
              paste(sprintf("%s %.4g", q, unlist(res[r, paste0("mean_", q)])), collapse = " ")))
}
if (nrow(res) >= 2) {
  z <- abs(unlist(res[1, paste0("mean_", q)]) - unlist(res[2, paste0("mean_", q)])) /
    sqrt(unlist(res[1, paste0("mcse_", q)])^2 + unlist(res[2, paste0("mcse_", q)])^2)
  cat(sprintf("chains 1 and 2, |difference| / MCSE: %s; agree (all <= 3): %s\n",
              paste(sprintf("%s %.1f", q, z), collapse = " "), all(z <= 3)))
}
