# Calibration of both kernels on wards simulated from the prior (simulation-
# based calibration): with parameters drawn from the prior the fit uses, an
# exact sampler puts the truth at a uniform rank in its posterior draws, so
# its 95% intervals cover the truth 95% of the time.
#   Rscript bench/kernel_calibration.R [wards = 50] [first ward = 0] [iterations = 20000] [cores] [design]
# Designs: "wide" (default): flat priors on p and z, 60 patients over 50
# days, 12 sequences; "near": priors on p and z centred on 0.15 and 0.8, on
# the wards of bench/kernel_coverage.R (80 patients, 60 days, 15 sequences),
# to check the exact kernel where that benchmark holds the truth fixed.
# About 3 s per ward and kernel on one core; the wards run side by side.
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
# The helpers sit beside this script.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

args <- commandArgs(trailingOnly = TRUE)
n_wards <- if (length(args) >= 1) as.integer(args[1]) else 50L
offset <- if (length(args) >= 2) as.integer(args[2]) else 0L
iter <- if (length(args) >= 3) as.integer(args[3]) else 20000L
cores <- if (length(args) >= 4) as.integer(args[4]) else max(1L, parallel::detectCores() - 1L)
design <- match.arg(if (length(args) >= 5) args[5] else "wide", c("wide", "near"))
thin <- 10L

means <- c(beta = 0.02, gamma = 0.1, gamma_G = 0.01, tpar = 0.5)
shapes <- if (design == "wide") c(1, 1, 1, 1) else c(15, 85, 40, 10)
ward <- if (design == "wide") c(patients = 60, days = 50, sequences = 12) else
  c(patients = 80, days = 60, sequences = 15)
prior <- velquor_prior(p_shape1 = shapes[1], p_shape2 = shapes[2], z_shape1 = shapes[3],
                       z_shape2 = shapes[4], beta_mean = means[["beta"]],
                       gamma_mean = means[["gamma"]], gamma_G_mean = means[["gamma_G"]],
                       tpar_mean = means[["tpar"]])
watched <- c("p", "z", names(means))

# The prior of the exact kernel's fit, the rates restricted to their
# support under TD (see ?velquor_prior).
draw_truth <- function() {
  repeat {
    truth <- c(p = stats::rbeta(1, shapes[1], shapes[2]),
               z = stats::rbeta(1, shapes[3], shapes[4]),
               stats::rexp(4, 1 / means))
    names(truth) <- watched
    if (is.null(velquor:::rate_support_problem(truth[["beta"]], truth[["gamma"]],
                                               truth[["gamma_G"]], truth[["tpar"]], "TD")))
      return(truth)
  }
}

one_ward <- function(w) {
  set.seed(w)
  truth <- draw_truth()
  sim <- simulate_ward(num_patients = ward[["patients"]], studyspan = ward[["days"]],
                       p = truth[["p"]], z = truth[["z"]],
                       beta = truth[["beta"]], gamma = truth[["gamma"]],
                       gamma_G = truth[["gamma_G"]], tpar = truth[["tpar"]],
                       genetic_model = "TD", n_sequences = ward[["sequences"]])
  rows <- lapply(c("exact", "reference"), function(k) {
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = "TD", augmode = 2, chains = 1,
                        seed = w, burnin = iter %/% 5, thin = thin, prior = prior,
                        out_dir = file.path(tempdir(), sprintf("ward%d-%s", w, k)),
                        kernel = k, quiet = TRUE)
    d <- velquor:::kept_chains(fit)[[1]]$draws
    unlink(dirname(fit$chains[[1]]$trace), recursive = TRUE)
    rank <- vapply(watched, function(v) mean(d[, v] < truth[[v]]), 0)
    data.frame(ward = w, kernel = k, t(rank))
  })
  do.call(rbind, rows)
}
res <- run_wards(offset + seq_len(n_wards), one_ward, cores)

cat(sprintf("%d wards simulated from the %s prior (%d patients, %d days, TD), %d iterations, every %dth kept\n",
            n_wards, design, ward[["patients"]], ward[["days"]], iter, thin))
report_ranks(res, watched)
