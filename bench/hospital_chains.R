# Hospital wards as a new user meets them: velquor_mcmc()'s defaults, 4
# chains under plan(multisession, workers = 4), on 2,000-patient wards
# (simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7, beta = 0.004),
# simulated under the model fitted; "none" is fitted to IS wards).  Per
# model and ward seed: wall seconds, the largest R-hat and smallest bulk and
# tail ESS over every trace quantity, and the slowest quantity's effective
# samples per second of one chain (its bulk ESS over the run's wall time, a
# chain having had one worker to itself).
#   Rscript bench/hospital_chains.R [seeds = 5] [models = IS,TD,none] [iter = 10000] [lib] [burnins]
# `burnins` (such as 5000,1000) judges the same chains after each of these
# burn-ins, side by side; by default the fit's own.
args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1) as.integer(args[1]) else 5L
models <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else c("IS", "TD", "none")
iter <- if (length(args) >= 3) as.integer(args[3]) else 10000L
lib <- if (length(args) >= 4 && nzchar(args[4])) args[4] else NULL
burnins <- if (length(args) >= 5) as.integer(strsplit(args[5], ",")[[1]]) else NA_integer_
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
if (!is.null(lib)) .libPaths(c(lib, .libPaths()))  # the workers load this velquor too
future::plan(future::multisession, workers = 4)
options(width = 200)

q <- c("p", "z", "beta", "gamma", "gamma_G", "tpar", "n_imports", "n_acq", "n_groups", "loglik")
rows <- list()
for (model in models) for (seed in seq_len(seeds)) {
  set.seed(seed)
  sim <- simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7, beta = 0.004,
                       genetic_model = if (model == "TD") "TD" else "IS")
  dir <- file.path(tempdir(), sprintf("hospital-%s-%d", model, seed))
  wall <- system.time(
    fit <- suppressWarnings(velquor_mcmc(sim$data, iter = iter, genetic_model = model, chains = 4,
                                         seed = 100 * seed, out_dir = dir, quiet = TRUE,
                                         progress = FALSE))
  )[["elapsed"]]
  unlink(dir, recursive = TRUE)
  for (b in burnins) {
    chains <- velquor:::kept_draws(fit, burnin = if (is.na(b)) NULL else b)
    draws <- posterior::as_draws_array(aperm(simplify2array(lapply(chains, `[[`, "draws")), c(1, 3, 2)))
    qm <- intersect(q, posterior::variables(draws))
    keep <- qm[vapply(qm, function(v) stats::sd(as.vector(draws[, , v])) > 0, TRUE)]
    s <- posterior::summarise_draws(posterior::subset_draws(draws, variable = keep),
                                    "rhat", "ess_bulk", "ess_tail")
    per_chain <- sapply(seq_len(posterior::nchains(draws)), function(k) {
      apply(unclass(draws)[, k, keep, drop = TRUE], 2, posterior::ess_bulk)
    })
    slowest <- arrayInd(which.min(per_chain), dim(per_chain))
    rows[[length(rows) + 1]] <- data.frame(
      model = model, seed = seed, burnin = if (is.na(b)) fit$settings$burnin else b, wall = wall,
      rhat = max(s$rhat), rhat_of = s$variable[which.max(s$rhat)],
      bulk = min(s$ess_bulk), bulk_of = s$variable[which.min(s$ess_bulk)],
      tail = min(s$ess_tail), tail_of = s$variable[which.min(s$ess_tail)],
      one_chain_ess_s = min(per_chain) / wall,
      one_chain_of = sprintf("%s, chain %d", keep[slowest[1]], slowest[2]))
    r <- rows[[length(rows)]]
    cat(sprintf("%-4s ward %d, burn-in %4d: %3.0f s wall, R-hat %.3f (%s), bulk ESS %4.0f (%s), tail ESS %4.0f (%s), slowest one-chain ESS/s %.2f (%s)\n",
                model, seed, r$burnin, r$wall, r$rhat, r$rhat_of, r$bulk, r$bulk_of, r$tail, r$tail_of,
                r$one_chain_ess_s, r$one_chain_of))
  }
}
res <- do.call(rbind, rows)
cat(sprintf("\n%d iterations per chain, 4 chains on 4 workers; met = R-hat < 1.01, bulk and tail ESS > 400, wall <= 60 s\n", iter))
for (m in unique(res$model)) for (b in unique(res$burnin)) {
  r <- res[res$model == m & res$burnin == b, ]
  cat(sprintf("%-4s burn-in %4d: wall %3.0f-%3.0f s, R-hat <= %.3f, bulk >= %4.0f, tail >= %4.0f, one-chain ESS/s %.2f-%.2f; met on %d of %d wards\n",
              m, b, min(r$wall), max(r$wall), max(r$rhat), min(r$bulk), min(r$tail),
              min(r$one_chain_ess_s), max(r$one_chain_ess_s),
              sum(r$rhat < 1.01 & r$bulk > 400 & r$tail > 400 & r$wall <= 60), nrow(r)))
}
