# Effective samples per second of the slowest reported quantity, for a grid
# of augmentation steps per iteration (n_aug) and slice sweeps per
# iteration, on one simulated hospital ward per genetic model, measured side
# by side in one run.
#   Rscript bench/defaults_tune.R [models = TD,none,IS] [iter = 10000] [cores = 4]
# The ward is simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7,
# beta = 0.004); one chain per setting, velquor_mcmc()'s default burn-in.
# Each row: the slowest quantity's bulk and tail ESS, its bulk ESS per
# second, and that figure as a ratio of the current default's (n_aug = N,
# sweeps = 2).
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
models <- if (length(args) >= 1) strsplit(args[1], ",")[[1]] else c("TD", "none", "IS")
iter <- if (length(args) >= 2) as.integer(args[2]) else 10000L
cores <- if (length(args) >= 3) as.integer(args[3]) else 4L

quantities <- c("p", "z", "beta", "gamma", "gamma_G", "tpar", "n_imports", "n_acq", "loglik")
grid <- expand.grid(n_aug = c(2000L, 1000L, 500L, 200L), sweeps = c(1L, 2L, 4L))

one_run <- function(sim, model, n_aug, sweeps) {
  seconds <- system.time(
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = model, chains = 1, seed = 1,
                        n_aug = n_aug, sampler = velquor_sampler(sweeps = sweeps),
                        quiet = TRUE, progress = FALSE)
  )[["elapsed"]]
  draws <- suppressWarnings(posterior::as_draws_array(fit))
  present <- intersect(quantities, posterior::variables(draws))
  moving <- Filter(function(q) stats::sd(posterior::extract_variable_matrix(draws, q)) > 0, present)
  bulk <- vapply(moving, function(q) posterior::ess_bulk(posterior::extract_variable_matrix(draws, q)), 1)
  tail <- vapply(moving, function(q) posterior::ess_tail(posterior::extract_variable_matrix(draws, q)), 1)
  slow <- names(which.min(pmin(bulk, tail)))
  data.frame(n_aug = n_aug, sweeps = sweeps, seconds = round(seconds, 1), slowest = slow,
             bulk = round(bulk[[slow]]), tail = round(tail[[slow]]),
             ess_per_s = signif(min(bulk, tail) / seconds, 3))
}

for (model in models) {
  set.seed(2026)
  sim <- simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7, beta = 0.004,
                       genetic_model = if (model == "none") "TD" else model)
  rows <- parallel::mclapply(seq_len(nrow(grid)), function(i) {
    one_run(sim, model, grid$n_aug[i], grid$sweeps[i])
  }, mc.cores = cores)
  table <- do.call(rbind, rows)
  base <- table$ess_per_s[table$n_aug == 2000 & table$sweeps == 2]
  table$ratio <- round(table$ess_per_s / base, 2)
  cat(sprintf("\n%s: %d iterations per setting; slowest = the quantity with the least bulk or tail ESS\n",
              model, iter))
  print(table, row.names = FALSE)
}
