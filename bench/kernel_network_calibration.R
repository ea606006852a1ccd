# Calibration of both kernels' augmentation on wards far too large to
# enumerate.  The parameters are held at the values the ward was simulated
# with (tight Beta priors on p and z, step sizes of 1e-30 for the others,
# which stay at their starting values), so each chain samples the network
# alone.  For an exact sampler the true network is one more draw from that
# posterior, so the rank of any statistic of it among the chain's draws is
# uniform (ties broken at random).
#   Rscript bench/kernel_network_calibration.R [wards = 200] [first ward = 0] [iterations = 20000] [cores]
# About 5 s per ward and kernel on one core.
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
# The helpers sit beside this script.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

args <- commandArgs(trailingOnly = TRUE)
n_wards <- if (length(args) >= 1) as.integer(args[1]) else 200L
offset <- if (length(args) >= 2) as.integer(args[2]) else 0L
iter <- if (length(args) >= 3) as.integer(args[3]) else 20000L
cores <- if (length(args) >= 4) as.integer(args[4]) else max(1L, parallel::detectCores() - 1L)
stopifnot(iter < 100000L)  # tuning would lift the step sizes past 1e-20

# Where the sampler starts beta, gamma, gamma_G and tpar; they stay there.
held <- c(beta = 0.005, gamma = 0.1, gamma_G = 0.05, tpar = 0.8)
weight <- 1e7
thin <- 10L
kernels <- c("exact", "reference")

statistics <- function(sources, pid) {
  colonised <- sources != 0
  imported <- sources == rep(pid, each = nrow(sources))
  from_import <- matrix(imported[cbind(rep(seq_len(nrow(sources)), ncol(sources)),
                                       match(sources, pid, nomatch = NA))], nrow(sources))
  acquired <- colonised & !imported
  cbind(colonised = rowSums(colonised), imported = rowSums(imported),
        acquired = rowSums(acquired),
        from_importation = rowSums(acquired & from_import, na.rm = TRUE))
}

one_ward <- function(w) {
  set.seed(w)
  p <- stats::runif(1, 0.05, 0.3)
  z <- stats::runif(1, 0.4, 0.9)
  span <- sample(c(15L, 30L), 1)
  sim <- simulate_ward(num_patients = 60, studyspan = span, p = p, z = z,
                       beta = held[["beta"]], gamma = held[["gamma"]],
                       gamma_G = held[["gamma_G"]], tpar = held[["tpar"]],
                       genetic_model = "TD", n_sequences = 10)
  pid <- sim$truth$pid
  truth <- statistics(matrix(sim$truth$source, 1), pid)
  prior <- velquor_prior(p_shape1 = weight * p, p_shape2 = weight * (1 - p),
                         z_shape1 = weight * z, z_shape2 = weight * (1 - z))
  rows <- lapply(kernels, function(k) {
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", augmode = 2,
                        chains = 1, seed = w, burnin = iter %/% 10, thin = thin,
                        prior = prior, stepsd = velquor_stepsd(1e-30, 1e-30, 1e-30, 1e-30),
                        out_dir = file.path(tempdir(), sprintf("ward%d-%s", w, k)),
                        kernel = k, quiet = TRUE)
    s <- statistics(velquor:::kept_chains(fit)[[1]]$sources, pid)
    rank <- vapply(colnames(s), function(v) {
      (sum(s[, v] < truth[, v]) + stats::runif(1) * sum(s[, v] == truth[, v])) / nrow(s)
    }, 0)
    unlink(dirname(fit$chains[[1]]$trace), recursive = TRUE)
    data.frame(ward = w, kernel = k, t(rank))
  })
  do.call(rbind, rows)
}

res <- run_wards(offset + seq_len(n_wards), one_ward, cores)
watched <- setdiff(names(res), c("ward", "kernel"))

cat(sprintf("%d wards (60 patients, 15 or 30 days, TD, additions), parameters held; %d iterations, every %dth kept\n",
            n_wards, iter, thin))
report_ranks(res, watched)
