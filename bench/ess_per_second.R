# Effective samples per second of every reported quantity, for both kernels,
# measured side by side in one run.
#   Rscript bench/ess_per_second.R [scale = small,hospital] [iter = 20000] [kernels = exact,reference]
# Kernels: "exact" (its default updates of the rates), "walk" (the exact
# kernel with the random-walk updates of the rates, as before the slice
# updates), "sweepsN" (the exact kernel with N slice sweeps), "reference".
# small: a simulated TD ward of 300 patients over 180 days; hospital: 2,000
# patients over 365 days with 300 sequences.  One chain per kernel and
# ward, the first fifth dropped; bulk ESS (posterior) of the kept draws over
# the elapsed seconds of the whole run.  The slowest quantity is marked.
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
scales <- if (length(args) >= 1) strsplit(args[1], ",")[[1]] else c("small", "hospital")
iter <- if (length(args) >= 2) as.integer(args[2]) else 20000L
kernels <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else c("exact", "reference")

wards <- list(
  small = list(num_patients = 300, studyspan = 180, n_sequences = 40),
  hospital = list(num_patients = 2000, studyspan = 365, n_sequences = 300, beta = 0.002)
)

quantities <- c("p", "z", "beta", "gamma", "gamma_G", "tpar", "n_imports", "n_acq", "loglik")

variant <- function(name) {
  if (name == "walk") return(list(kernel = "exact", sampler = velquor_sampler("walk")))
  if (startsWith(name, "sweeps")) {
    return(list(kernel = "exact", sampler = velquor_sampler(sweeps = as.integer(sub("sweeps", "", name)))))
  }
  list(kernel = name, sampler = velquor_sampler())
}

one_run <- function(sim, kernel, iter) {
  v <- variant(kernel)
  elapsed <- system.time(
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", chains = 1, seed = 1,
                        kernel = v$kernel, sampler = v$sampler, burnin = iter %/% 5,
                        quiet = TRUE, progress = FALSE)
  )[["elapsed"]]
  draws <- suppressWarnings(posterior::as_draws_array(fit))
  ess <- vapply(quantities, function(q) posterior::ess_bulk(posterior::extract_variable_matrix(draws, q)),
                numeric(1))
  list(ess = ess, seconds = elapsed)
}

for (scale in scales) {
  set.seed(2026)
  sim <- do.call(simulate_ward, c(wards[[scale]], list(genetic_model = "TD")))
  cat(sprintf("\n%s ward: %d patients, %d days, %d sequences; %d iterations, %d kept\n",
              scale, nrow(sim$data$patients), sim$data$studyspan, length(sim$data$seq_pid),
              iter, iter - iter %/% 5))
  runs <- lapply(kernels, function(k) one_run(sim, k, iter))
  names(runs) <- kernels
  table <- data.frame(quantity = quantities)
  for (k in kernels) {
    r <- runs[[k]]
    table[[paste(k, "ESS")]] <- round(r$ess)
    table[[paste(k, "ESS/s")]] <- signif(r$ess / r$seconds, 3)
  }
  print(table, row.names = FALSE)
  for (k in kernels) {
    r <- runs[[k]]
    per_s <- r$ess / r$seconds
    cat(sprintf("%s: %.1f s, %.3f ms per iteration; slowest %s at %.3g ESS/s\n", k, r$seconds,
                1000 * r$seconds / iter, names(which.min(per_s)), min(per_s)))
  }
}
