# Simulation-based calibration of both kernels under both genetic models,
# with additions and removals (augmode 2): each ward is drawn from the prior
# the fit uses, both kernels fit the same data, and the truth's rank among
# the thinned posterior draws is uniform for a sampler of the posterior.
#   Rscript bench/kernel_sbc.R [wards = 300] [iterations = 30000] [cores = 6] [patients = 60] [days = 50] [models = IS,TD] [kernels = exact,reference]
# Each ward and model runs both kernels; the first sixth of each chain is
# dropped and the rest thinned to 100 draws.  Reported per kernel and model,
# for the six parameters and the numbers of importations and acquisitions:
# 95% coverage with its standard error, the chi-square p of the rank
# histogram (10 bins) and the ECDF statistic (largest gap between the
# ranks' ECDF and the uniform one, with its Kolmogorov-Smirnov p).  Counts
# tie with the truth; their ties are broken at random.  The per-ward ranks
# are saved to kernel_sbc_ranks_<models>.csv in the working folder.
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

args <- commandArgs(trailingOnly = TRUE)
arg <- function(k, default) if (length(args) >= k) as.integer(args[k]) else default
n_wards <- arg(1, 300L)
iter <- arg(2, 30000L)
cores <- arg(3, 6L)
ward <- c(patients = arg(4, 60L), days = arg(5, 50L), sequences = 12L)
models <- if (length(args) >= 6) strsplit(args[6], ",")[[1]] else c("IS", "TD")
kernels <- if (length(args) >= 7) strsplit(args[7], ",")[[1]] else c("exact", "reference")
burnin <- iter %/% 6
kept <- 100L
thin <- max(1L, (iter - burnin) %/% kept)

# draw_truth() (calibration.R) draws from the exact kernel's prior.  The
# reference kernel's priors are unrestricted, so its ranks hold it to a
# prior a little narrower than its own.

# Normalised rank of the truth among the draws, uniform on (0, 1) for a
# calibrated sampler; ties are broken at random.
sbc_rank <- function(draws, truth) {
  below <- sum(draws < truth)
  ties <- sum(draws == truth)
  (below + sample.int(ties + 1L, 1) - 1 + stats::runif(1)) / (length(draws) + 1)
}

# Job j is ward (j - 1) %% n_wards + 1 of the ((j - 1) %/% n_wards + 1)-th model.
one_ward <- function(j) {
  model <- models[(j - 1L) %/% n_wards + 1L]
  w <- (j - 1L) %% n_wards + 1L
  set.seed(w + if (model == "IS") 0L else 100000L)
  truth <- draw_truth(model)
  sim <- simulate_ward(num_patients = ward[["patients"]], studyspan = ward[["days"]],
                       p = truth[["p"]], z = truth[["z"]], beta = truth[["beta"]],
                       gamma = truth[["gamma"]], gamma_G = truth[["gamma_G"]],
                       tpar = truth[["tpar"]], genetic_model = model,
                       n_sequences = ward[["sequences"]])
  tr <- sim$truth
  truth <- c(truth, n_imports = sum(tr$imported == 1),
             n_acq = sum(tr$coltime > 0 & tr$imported == 0))
  rows <- lapply(kernels, function(k) {
    dir <- file.path(tempdir(), sprintf("sbc-%s-%d-%s", model, w, k))
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = model, augmode = 2,
                        chains = 1, seed = w, burnin = burnin, thin = thin, prior = prior,
                        out_dir = dir, kernel = k, quiet = TRUE)
    d <- fit$chains[[1]]$draws
    unlink(dir, recursive = TRUE)
    set.seed(w)
    rank <- vapply(watched, function(v) sbc_rank(d[, v], truth[[v]]), 0)
    data.frame(model = model, ward = w, kernel = k, t(rank))
  })
  do.call(rbind, rows)
}

started <- Sys.time()
res <- run_wards(seq_len(length(models) * n_wards), one_ward, cores)
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))
utils::write.csv(res, sprintf("kernel_sbc_ranks_%s.csv", paste(models, collapse = "_")),
                 row.names = FALSE)

cat(sprintf(paste0("Simulation-based calibration: %d wards per genetic model (%d patients, %d days, ",
                   "%d sequences), augmode 2, %d iterations, %d dropped, every %dth kept (%d draws); ",
                   "%.0f minutes on %d workers\n"),
            n_wards, ward[["patients"]], ward[["days"]], ward[["sequences"]], iter, burnin, thin,
            (iter - burnin) %/% thin, minutes, cores))
report_calibration(res, watched)
