# Simulation-based calibration of the log joint density on the TD wards of
# bench/is_modes.R: the rank of the truth's log-likelihood plus log prior of
# the rates (network and rates of the simulation, R's recount in
# bench/loglik_r.R) among the kept draws' (the trace's loglik plus the same
# prior).  Uniform ranks across wards say the target sees the truth as one
# of its draws; a truth far in the low tail says the target finds the
# simulated network and rates implausible (a simulator and model that
# disagree).  Also the ranks of beta and n_acq, for the wards that miss.
#   Rscript bench/td_joint_rank.R [wards = 200] [iterations = 10000] [cores = 3] [lib] [first = 1]
#           [patients = 200] [days = 120] [sequences = 30]
# Smaller wards (say 40 patients, 60 days, 10 sequences) mix in far fewer
# iterations: calibrated ranks there, and not on the large wards, point at
# the chains' mixing rather than at the target.
args <- commandArgs(trailingOnly = TRUE)
n_wards <- if (length(args) >= 1) as.integer(args[1]) else 200L
iter <- if (length(args) >= 2) as.integer(args[2]) else 10000L
cores <- if (length(args) >= 3) as.integer(args[3]) else 3L
lib <- if (length(args) >= 4 && nzchar(args[4])) args[4] else NULL
first <- if (length(args) >= 5) as.integer(args[5]) else 1L
size <- c(patients = 200L, days = 120L, sequences = 30L)
for (k in seq_along(size)) if (length(args) >= 5 + k) size[k] <- as.integer(args[5 + k])
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))
source(file.path(dirname(script), "loglik_r.R"))

log_prior <- function(par) {
  sum(stats::dexp(unlist(par[c("beta", "gamma", "gamma_G", "tpar")]), 1 / means[c("beta", "gamma", "gamma_G", "tpar")],
                  log = TRUE))
}

one_ward <- function(w) {
  set.seed(w + 100000L)
  truth <- draw_truth("TD")
  sim <- simulate_ward(num_patients = size[["patients"]], studyspan = size[["days"]], p = truth[["p"]],
                       z = truth[["z"]], beta = truth[["beta"]], gamma = truth[["gamma"]],
                       gamma_G = truth[["gamma_G"]], tpar = truth[["tpar"]],
                       genetic_model = "TD", n_sequences = size[["sequences"]])
  data <- sim$data
  tr <- sim$truth[match(data$patients$pid, sim$truth$pid), ]
  imported <- tr$imported == 1
  ll_truth <- loglik_epi(data$patients, data$tests, tr$coltime, tr$source, imported,
                         truth[["p"]], truth[["z"]], truth[["beta"]]) +
    loglik_td_pairs(data$seq_row, data$distance, tr$group, truth[["gamma"]], truth[["gamma_G"]],
                    truth[["tpar"]])
  dir <- file.path(tempdir(), sprintf("joint-%d", w))
  fit <- velquor_mcmc(data, iter = iter, genetic_model = "TD", chains = 1, seed = w, prior = prior,
                      out_dir = dir, quiet = TRUE, progress = FALSE)
  unlink(dir, recursive = TRUE)
  d <- ns$kept_draws(fit)[[1]]$draws
  rank <- function(x, t) (sum(x < t) + stats::runif(1) * (sum(x == t) + 1)) / (length(x) + 1)
  # Ranks of the rates and counts the trace holds, besides the joint.
  ranks <- vapply(watched, function(v) rank(d[, v], c(truth, n_imports = sum(imported),
                                                      n_acq = sum(!imported & tr$coltime > 0))[[v]]), 0)
  joint <- d[, "loglik"] + apply(d[, c("beta", "gamma", "gamma_G", "tpar")], 1, function(x) log_prior(as.list(x)))
  joint_truth <- ll_truth + log_prior(as.list(truth))
  data.frame(ward = w, rank_joint = rank(joint, joint_truth), joint_truth = joint_truth,
             joint_median = stats::median(joint), joint_sd = stats::sd(joint),
             min_ess = min(apply(d[, watched], 2, posterior::ess_bulk), na.rm = TRUE),
             t(setNames(ranks, paste0("rank_", watched))))
}

started <- Sys.time()
wards <- seq(first, length.out = n_wards)
out <- parallel::mclapply(wards, function(w) tryCatch(one_ward(w), error = function(e) conditionMessage(e)),
                          mc.cores = cores, mc.preschedule = FALSE)
for (i in which(vapply(out, is.character, TRUE))) cat(sprintf("ward %d failed: %s\n", wards[i], out[[i]]))
res <- do.call(rbind, out[!vapply(out, is.character, TRUE)])
utils::write.csv(res, sprintf("td_joint_rank_%d.csv", size[["patients"]]), row.names = FALSE)
cat(sprintf("%d TD wards from ward %d (%d patients, %d days, %d sequences), %d iterations, one chain; %.1f minutes on %d workers\n",
            nrow(res), first, size[["patients"]], size[["days"]], size[["sequences"]], iter,
            as.numeric(difftime(Sys.time(), started, units = "mins")), cores))
bins <- function(u) as.vector(table(cut(u, seq(0, 1, 0.1), include.lowest = TRUE)))
cat(sprintf("  median of the chains' smallest bulk ESS %.0f\n", stats::median(res$min_ess)))
for (v in c("rank_joint", paste0("rank_", watched))) {
  u <- res[[v]]
  cat(sprintf("  %-10s 95%% coverage %.3f, ten bins %s, chi-square p %.3g\n", v, mean(u > 0.025 & u < 0.975),
              paste(bins(u), collapse = " "),
              suppressWarnings(stats::chisq.test(bins(u))$p.value)))
}
miss <- res$rank_beta <= 0.025 | res$rank_beta >= 0.975 | res$rank_n_acq <= 0.025 | res$rank_n_acq >= 0.975
cat(sprintf("  wards missing beta or n_acq (%d): their joint ranks %s\n", sum(miss),
            paste(sprintf("%.2f", sort(res$rank_joint[miss])), collapse = " ")))
