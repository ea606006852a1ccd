# One chain of a hospital ward under two installed builds of velquor, run at
# the same time on two cores, so that the machine's load falls on both
# alike: the ratio of their walls is the speed-up of the second build.
# velquor_mcmc()'s defaults on simulate_ward(2000, 365, n_sequences = 300,
# mean_stay = 7, beta = 0.004); the ward seed is the replicate's number.
#   Rscript bench/paired_builds.R [model = TD] [iter = 3000] [reps = 3] libA libB
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 5) stop("usage: paired_builds.R model iter reps libA libB")
model <- args[1]
iter <- as.integer(args[2])
reps <- as.integer(args[3])
libs <- args[4:5]

one_chain <- function(lib, ward) {
  callr::r(function(lib, model, iter, ward) {
    suppressPackageStartupMessages(library(velquor, lib.loc = lib))
    set.seed(ward)
    sim <- simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7, beta = 0.004,
                         genetic_model = if (model == "TD") "TD" else "IS")
    future::plan(future::sequential)
    system.time(suppressWarnings(velquor_mcmc(sim$data, iter = iter, genetic_model = model,
                                              chains = 1, seed = 5, quiet = TRUE,
                                              progress = FALSE)))[["elapsed"]]
  }, list(lib, model, iter, ward))
}

for (ward in seq_len(reps)) {
  t <- unlist(parallel::mclapply(libs, one_chain, ward = ward, mc.cores = 2))
  cat(sprintf("%s ward %d, %d iterations: %s %.1f s, %s %.1f s, ratio %.2f\n", model, ward, iter,
              libs[1], t[1], libs[2], t[2], t[1] / t[2]))
}
