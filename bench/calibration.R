# Shared by the calibration benchmarks; sourced, not run.

# The rates' prior means of the simulated wards, the prior the fits are
# given, and a truth drawn from it: flat on p and z, the exponential priors
# of the rates restricted to their support (see ?velquor_prior).
means <- c(beta = 0.02, gamma = 0.1, gamma_G = 0.01, tpar = 0.5)
prior <- velquor::velquor_prior(beta_mean = means[["beta"]], gamma_mean = means[["gamma"]],
                                gamma_G_mean = means[["gamma_G"]], tpar_mean = means[["tpar"]])
parameters <- c("p", "z", names(means))
watched <- c(parameters, "n_imports", "n_acq")

# The fits' priors are restricted to the rates' support.
in_support <- function(truth, model) {
  is.null(velquor:::rate_support_problem(truth[["beta"]], truth[["gamma"]], truth[["gamma_G"]],
                                         truth[["tpar"]], model))
}
draw_truth <- function(model) {
  repeat {
    truth <- c(p = stats::runif(1), z = stats::runif(1), stats::rexp(4, 1 / means))
    names(truth) <- parameters
    if (in_support(truth, model)) return(truth)
  }
}

# `one_ward(w)` for every ward, side by side; a ward that fails is named
# with its error and left out, so one odd ward does not cost the others.
run_wards <- function(wards, one_ward, cores) {
  out <- parallel::mclapply(wards, function(w) {
    tryCatch(one_ward(w), error = function(e) conditionMessage(e))
  }, mc.cores = cores, mc.preschedule = FALSE)
  failed <- vapply(out, is.character, TRUE)
  for (i in which(failed)) cat(sprintf("ward %d failed: %s\n", wards[i], out[[i]]))
  do.call(rbind, out[!failed])
}

# Per kernel: how often the truth's rank falls inside the central 95%, and
# a chi-square test of the ranks' uniformity over ten bins.
report_ranks <- function(res, watched) {
  for (k in unique(res$kernel)) {
    ranks <- res[res$kernel == k, watched]
    cover <- colMeans(ranks > 0.025 & ranks < 0.975)
    uniform <- vapply(ranks, function(r) {
      bins <- table(cut(r, seq(0, 1, 0.1), include.lowest = TRUE))
      suppressWarnings(stats::chisq.test(bins)$p.value)
    }, 0)
    cat(sprintf("  %-9s 95%% coverage:                  %s\n", k,
                paste(sprintf("%s %.3f", watched, cover), collapse = "  ")))
    cat(sprintf("  %-9s rank uniformity (chi-square p): %s\n", "",
                paste(sprintf("%s %.3g", watched, uniform), collapse = "  ")))
  }
}

# One table per genetic model and kernel: for each variable the 95%
# coverage with its standard error, the chi-square p of the ten-bin rank
# histogram, and the ECDF statistic (largest gap between the ECDF of the
# normalised ranks and the uniform one) with its Kolmogorov-Smirnov p.
report_calibration <- function(res, watched) {
  for (m in unique(res$model)) for (k in unique(res$kernel)) {
    ranks <- res[res$model == m & res$kernel == k, watched]
    n <- nrow(ranks)
    rows <- lapply(watched, function(v) {
      u <- ranks[[v]]
      cover <- mean(u > 0.025 & u < 0.975)
      bins <- table(cut(u, seq(0, 1, 0.1), include.lowest = TRUE))
      ks <- suppressWarnings(stats::ks.test(u, "punif"))
      data.frame(variable = v, coverage = sprintf("%.3f", cover),
                 se = sprintf("%.3f", sqrt(cover * (1 - cover) / n)),
                 chisq_p = sprintf("%.3g", stats::chisq.test(bins)$p.value),
                 ecdf_D = sprintf("%.3f", unname(ks$statistic)),
                 ecdf_p = sprintf("%.3g", ks$p.value))
    })
    cat(sprintf("\n%s, %s kernel (%d wards)\n", m, k, n))
    print(do.call(rbind, rows), row.names = FALSE)
  }
}
