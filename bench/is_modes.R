# Two chains per simulated ward, from different seeds, side by side: do they
# agree (|difference of means| <= 3 Monte Carlo standard errors of the
# difference, on every quantity of the trace), and does the first chain's
# 95% interval cover the truth?  Per ward it also prints each chain's means
# of the quantities that tell the IS modes apart.
#   Rscript bench/is_modes.R [wards = 40] [iterations = 60000] [cores = 6] [models = IS] [lib] [first = 1] [burnins] [n_aug]
# `first` numbers the wards from there, for a replicate on other wards
# (ward w has the seed w, plus an offset per model). `burnins` (such as
# 5000,1000) judges the same chains after each of these burn-ins, side by
# side; by default the fit's own. `n_aug` is passed to velquor_mcmc(); by
# default its own.
# Wards: 200 patients, 120 days, 30 sequences, rates drawn from the prior the
# fits use (that of bench/kernel_sbc.R).  Per-ward rows are saved to
# is_modes_<models>.csv in the working folder.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(k, default) if (length(args) >= k) as.integer(args[k]) else default
n_wards <- arg(1, 40L)
iter <- arg(2, 60000L)
cores <- arg(3, 6L)
models <- if (length(args) >= 4) strsplit(args[4], ",")[[1]] else "IS"
lib <- if (length(args) >= 5 && nzchar(args[5])) args[5] else NULL
first <- arg(6, 1L)
burnins <- if (length(args) >= 7) as.integer(strsplit(args[7], ",")[[1]]) else NA_integer_
n_aug <- if (length(args) >= 8) as.integer(args[8]) else NULL
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)

script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

one_ward <- function(j) {
  model <- models[(j - 1L) %/% n_wards + 1L]
  w <- (j - 1L) %% n_wards + first
  set.seed(w + switch(model, IS = 0L, TD = 100000L, 200000L))
  truth <- draw_truth(model)
  sim <- simulate_ward(num_patients = 200, studyspan = 120, p = truth[["p"]], z = truth[["z"]],
                       beta = truth[["beta"]], gamma = truth[["gamma"]],
                       gamma_G = truth[["gamma_G"]], tpar = truth[["tpar"]],
                       genetic_model = model, n_sequences = 30)
  tr <- sim$truth
  truth <- c(truth, n_imports = sum(tr$imported == 1),
             n_acq = sum(tr$coltime > 0 & tr$imported == 0))
  dir <- file.path(tempdir(), sprintf("modes-%s-%d", model, w))
  started <- Sys.time()
  fit <- velquor_mcmc(sim$data, iter = iter, n_aug = n_aug, genetic_model = model, chains = 2,
                      seed = w, prior = prior, out_dir = dir, quiet = TRUE)
  seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  unlink(dir, recursive = TRUE)
  one_burnin <- function(bn) {
    kept <- velquor:::kept_draws(fit, burnin = if (is.na(bn)) NULL else bn)
    d1 <- kept[[1]]$draws
    d2 <- kept[[2]]$draws
    q <- velquor:::fit_pars(fit, NULL)  # the quantities a summary shows
    q <- q[vapply(q, function(v) stats::sd(d1[, v]) > 0 || stats::sd(d2[, v]) > 0, TRUE)]
    m1 <- colMeans(d1[, q]); m2 <- colMeans(d2[, q])
    se1 <- apply(d1[, q], 2, posterior::mcse_mean); se2 <- apply(d2[, q], 2, posterior::mcse_mean)
    z <- abs(m1 - m2) / sqrt(se1^2 + se2^2)
    z[!is.finite(z)] <- 0
    ess <- min(apply(d1[, q], 2, posterior::ess_bulk))
    set.seed(w)
    rank <- vapply(watched, function(v) {
      x <- d1[, v]
      (sum(x < truth[[v]]) + sample.int(sum(x == truth[[v]]) + 1L, 1) - 1 + stats::runif(1)) /
        (length(x) + 1)
    }, 0)
    show <- c("n_groups", "n_imports", "gamma", "gamma_G", "tpar", "loglik")
    data.frame(model = model, burnin = if (is.na(bn)) fit$settings$burnin else bn, ward = w,
               seconds = seconds, agree = all(z <= 3),
               worst = names(which.max(z)), worst_z = max(z), min_ess1 = ess,
               t(setNames(m1[show], paste0("c1_", show))), t(setNames(m2[show], paste0("c2_", show))),
               true_groups = length(unique(tr$group[tr$imported == 1])),
               true_gamma = truth[["gamma"]], true_gamma_G = truth[["gamma_G"]], true_tpar = truth[["tpar"]],
               t(setNames(rank, paste0("rank_", watched))))
  }
  do.call(rbind, lapply(burnins, one_burnin))
}

started <- Sys.time()
out <- parallel::mclapply(seq_len(length(models) * n_wards), function(j) {
  tryCatch(one_ward(j), error = function(e) conditionMessage(e))
}, mc.cores = cores, mc.preschedule = FALSE)
failed <- vapply(out, is.character, TRUE)
for (i in which(failed)) cat(sprintf("job %d failed: %s\n", i, out[[i]]))
res <- do.call(rbind, out[!failed])
utils::write.csv(res, sprintf("is_modes_%s%s.csv", paste(models, collapse = "_"),
                              if (first == 1L) "" else sprintf("_from%d", first)), row.names = FALSE)
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))
cat(sprintf("%d wards per model (from ward %d), 200 patients, 120 days, 30 sequences, %d iterations, n_aug %s, 2 chains; %.1f minutes on %d workers\n",
            n_wards, first, iter, if (is.null(n_aug)) "default" else n_aug, minutes, cores))
for (m in unique(res$model)) for (bn in unique(res$burnin)) {
  r <- res[res$model == m & res$burnin == bn, ]
  n <- nrow(r)
  cover <- colMeans(r[, paste0("rank_", watched)] > 0.025 & r[, paste0("rank_", watched)] < 0.975)
  cat(sprintf("\n%s, burn-in %d: two chains agree on %d of %d wards (%.3f); mean chain seconds %.1f\n",
              m, bn, sum(r$agree), n, mean(r$agree), mean(r$seconds) / 2))
  cat(sprintf("  95%% coverage (chain 1, se %.3f): %s\n", sqrt(0.95 * 0.05 / n),
              paste(sprintf("%s %.3f", watched, cover), collapse = "  ")))
  uniform <- vapply(watched, function(v) {
    bins <- table(cut(r[[paste0("rank_", v)]], seq(0, 1, 0.1), include.lowest = TRUE))
    suppressWarnings(stats::chisq.test(bins)$p.value)
  }, 0)
  cat(sprintf("  rank uniformity (chain 1, chi-square p): %s\n",
              paste(sprintf("%s %.3g", watched, uniform), collapse = "  ")))
  if (m == "IS") {
    bad <- r[!r$agree, ]
    if (nrow(bad)) {
      cat("  disagreeing wards, chain means (c1 | c2) and truth:\n")
      print(format(bad[, c("ward", "worst", "worst_z", "c1_n_groups", "c2_n_groups", "true_groups",
                           "c1_n_imports", "c2_n_imports", "c1_gamma_G", "c2_gamma_G",
                           "true_gamma_G", "c1_tpar", "c2_tpar", "true_tpar", "c1_loglik",
                           "c2_loglik")], digits = 3), row.names = FALSE)
    }
  }
}
