# Convergence of several chains of the default length on the simulated TD
# ward of bench/ess_per_second.R: R-hat and bulk and tail ESS of every
# parameter and count and of the log-likelihood, over the kept iterations.
#   Rscript bench/chains_convergence.R [chains = 4] [iter = 10000] [kernel = exact] [sampler = slice] [workers = 1]
# Samplers: velquor_sampler() methods, comma separated ("slice,walk").
suppressPackageStartupMessages(library(velquor))
args <- commandArgs(trailingOnly = TRUE)
chains <- if (length(args) >= 1) as.integer(args[1]) else 4L
iter <- if (length(args) >= 2) as.integer(args[2]) else 10000L
kernel <- if (length(args) >= 3) args[3] else "exact"
samplers <- if (length(args) >= 4) strsplit(args[4], ",")[[1]] else "slice"
workers <- if (length(args) >= 5) as.integer(args[5]) else 1L
if (workers > 1) future::plan(future::multisession, workers = workers) else future::plan(future::sequential)
options(width = 200)

quantities <- c("p", "z", "beta", "gamma", "gamma_G", "tpar", "n_imports", "n_acq", "loglik")
set.seed(2026)
sim <- simulate_ward(num_patients = 300, studyspan = 180, n_sequences = 40, genetic_model = "TD")
for (method in samplers) {
  elapsed <- system.time(
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", chains = chains, seed = 1,
                        kernel = kernel, sampler = velquor_sampler(method), quiet = TRUE,
                        progress = FALSE)
  )[["elapsed"]]
  draws <- suppressWarnings(posterior::as_draws_array(fit))
  s <- posterior::summarise_draws(posterior::subset_draws(draws, variable = quantities),
                                  "rhat", "ess_bulk", "ess_tail")
  cat(sprintf("\n%s kernel, %s updates: %d chains of %d iterations (%d kept each), %.0f s\n",
              kernel, method, chains, iter, iter - fit$settings$burnin, elapsed))
  print(as.data.frame(s), digits = 4, row.names = FALSE)
  cat(sprintf("largest R-hat %.4f, smallest bulk ESS %.0f, smallest tail ESS %.0f\n",
              max(s$rhat), min(s$ess_bulk), min(s$ess_tail)))
}
