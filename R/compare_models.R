#' Which genetic model fits: marginal likelihoods by stepping-stone sampling
#'
#' Estimates, for each genetic model, the log marginal likelihood of the
#' data (the screening results and the genetic distances) by stepping-stone
#' sampling over power posteriors, and compares the models by their log
#' Bayes factors.
#'
#' A power posterior at temperature `b` raises the observation terms of the
#' likelihood (the tests' term and the distances' terms) to the power `b`
#' and keeps the network's own law and the priors whole (see the
#' `temperature` of [velquor_sampler()]). At `b = 0` the chains sample the
#' law of networks and rates that the data restrict only through their
#' support (every patient who tests positive is colonised by the first
#' positive swab), the same law under every genetic model; at `b = 1`, the
#' posterior. Between rungs `b_0 = 0 < b_1 < ... < b_K = 1` the ratio of
#' the normalising constants of neighbouring rungs is the mean, over the
#' draws of rung `k - 1`, of the observation likelihood to the power
#' `b_k - b_(k-1)`; their product is the marginal likelihood relative to the
#' `b = 0` law.
#'
#' `log_ml` is therefore log p(data | model) less the log prior probability
#' that the network colonises every positive patient by the first positive
#' swab: a constant that is the same for every genetic model, because the
#' network's law, the priors of `p`, `z` and `beta`, and the data's support
#' do not depend on the genetic model. Differences of `log_ml`, the log Bayes
#' factors, are those of the full marginal likelihoods.
#'
#' The rungs are chains of the exact kernel like those of [velquor_mcmc()]:
#' each model's rungs run as the chains of one run (`replicates` chains per
#' rung) on the [future::plan()] the session has chosen, in parallel or on
#' a batch scheduler, with the same progress bar; a rerun with the same
#' `seed` gives the same numbers. The Monte Carlo standard error of each
#' rung's ratio is that of the mean of its weights over its chains, with
#' their effective sample size ([posterior::mcse_mean()]), and the errors
#' of independent rungs add in variance.
#'
#' The default ladder, 32 rungs at the quantiles `(k / 32)^(1 / 0.3)` of a
#' Beta(0.3, 1) law, puts most rungs near 0, where the power posterior
#' changes fastest. It was chosen by measurement (`bench/compare_models.R`):
#' for the same number of chain iterations, on wards of 120 patients, the
#' spread of the log Bayes factor over seeds was 0.6 with 32 such rungs,
#' 0.9 with 16, 1.1 with 8 and 1.2 with 4, and 1.6 with 16 evenly spaced
#' rungs.
#'
#' @param study A [ward_data()] study.
#' @param models The genetic models to compare: `"IS"`, `"TD"` or both.
#' @param rungs The temperatures, increasing from 0 to 1 (at least 0 and
#'   1); by default 33 values `(0:32 / 32)^(1 / 0.3)`. The chains run at
#'   every temperature but the last.
#' @param iter Iterations of every rung's chain.
#' @param burnin,thin The iterations of each chain kept, as in
#'   [velquor_mcmc()] (see [burnin_thin]): by default the second half, every
#'   one of them.
#' @param replicates Chains per rung.
#' @param n_aug,augmode,prior As in [velquor_mcmc()].
#' @param sampler A [velquor_sampler()] whose settings every rung uses; its
#'   temperature is set per rung.
#' @param seed The seed of the first chain; chains take consecutive seeds.
#' @param out_dir A folder that will hold one run folder per model.
#' @param progress Whether to show the progress of the chains.
#' @return A data frame of class `velquor_model_comparison`, one row per
#'   model: `model`, `log_ml`, `se`, `rungs` (the chains' temperatures) and
#'   `draws` (kept iterations per rung), with attributes `bayes_factors`
#'   (a data frame of `model`, `versus`, `log_bf`, `se`; positive favours
#'   `model`) and `ladder` (the temperatures). Its print method shows the
#'   log Bayes factors and says what they mean. A warning of class
#'   `velquor_model_comparison_warning` says when the errors are too large
#'   to tell which model the data favour: run longer chains or more
#'   replicates.
#' @examples
#' \donttest{
#' cmp <- compare_models(ward_example$data, iter = 200, rungs = c(0, 0.1, 0.5, 1))
#' cmp
#' }
#' @export
compare_models <- function(study, models = c("IS", "TD"), rungs = NULL, iter = 2000,
                           burnin = NULL, thin = NULL, replicates = 2, n_aug = NULL, augmode = 2,
                           prior = velquor_prior(), sampler = velquor_sampler(), seed = 1,
                           out_dir = tempfile("velquor-models-"), progress = TRUE) {
  if (!inherits(study, "ward_data")) input_error("study must be a ward_data object")
  if (!is.character(models) || length(models) == 0 || anyNA(models) ||
      !all(models %in% c("IS", "TD")) || anyDuplicated(models)) {
    input_error("models must be \"IS\", \"TD\" or both, each once, not ", describe_arg(models))
  }
  rungs <- check_ladder(if (is.null(rungs)) default_ladder() else rungs)
  iter <- check_count(iter, "iter", min = 2)
  burnin <- check_count(if (is.null(burnin)) iter %/% 2 else burnin, "burnin")
  if (burnin >= iter - 1) input_error("burnin must leave at least two iterations of iter")
  replicates <- check_count(replicates, "replicates", min = 1, max = 1000)
  if (!inherits(sampler, "velquor_sampler")) input_error("sampler must be made by velquor_sampler()")
  seed <- check_count(seed, "seed", min = -.Machine$integer.max, max = .Machine$integer.max)
  out_dir <- check_path(out_dir, "out_dir")
  K <- length(rungs) - 1L
  chains <- K * replicates
  if (seed > .Machine$integer.max - length(models) * chains) {
    input_error("seed must leave room for the seeds of all ", length(models) * chains, " chains")
  }
  # Chain (k - 1) * replicates + r is replicate r of rung k.
  samplers <- lapply(rep(rungs[-length(rungs)], each = replicates), function(b) {
    sampler$temperature <- b
    sampler
  })
  rows <- lapply(seq_along(models), function(m) {
    fit <- velquor_mcmc(study, iter = iter, n_aug = n_aug, genetic_model = models[[m]],
                        augmode = augmode, prior = prior, sampler = samplers, chains = chains,
                        seed = seed + (m - 1L) * chains, out_dir = file.path(out_dir, models[[m]]),
                        burnin = burnin, thin = thin, quiet = TRUE, progress = progress)
    if (length(fit$chains) != chains) {
      abort("velquor_error", sprintf("only %d of the %d rung chains of model %s finished",
                                     length(fit$chains), chains, models[[m]]))
    }
    obs <- lapply(kept_draws(fit), function(ch) ch$draws[, "loglik"])
    est <- stepping_stones(obs, rungs, replicates)
    data.frame(model = models[[m]], log_ml = est$log_ml, se = est$se,
               rungs = K, draws = length(obs[[1]]) * replicates)
  })
  out <- do.call(rbind, rows)
  bf <- bayes_factors(out)
  out <- structure(out, class = c("velquor_model_comparison", "data.frame"),
                   bayes_factors = bf, ladder = rungs)
  undecided <- bf[abs(bf$log_bf) <= 2 * bf$se & abs(bf$log_bf) + 2 * bf$se > 1, , drop = FALSE]
  if (nrow(undecided) > 0) {
    warning(model_comparison_warning(sprintf(
      paste("the Monte Carlo errors are too large to tell %s from %s: log Bayes factor",
            "%.2f with standard error %.2f; run longer chains (iter) or more replicates"),
      undecided$model[1], undecided$versus[1], undecided$log_bf[1], undecided$se[1])))
  }
  out
}

# Rungs at the quantiles of a Beta(alpha, 1) law, most of them near 0.
default_ladder <- function(n = 32, alpha = 0.3) (seq(0, n) / n)^(1 / alpha)

check_ladder <- function(rungs) {
  if (!is.numeric(rungs) || length(rungs) < 2 || anyNA(rungs) || rungs[1] != 0 ||
      rungs[length(rungs)] != 1 || any(diff(rungs) <= 0)) {
    input_error("rungs must increase from 0 to 1, starting at 0 and ending at 1, not ",
                describe_arg(rungs))
  }
  as.double(rungs)
}

# The stepping-stone estimate from the observation log-likelihoods of each
# chain (`obs`, chain (k - 1) * replicates + r at temperature rungs[k]):
# the log ratio of rung k + 1's constant to rung k's is the log mean of
# exp(delta * obs) over rung k's draws, its variance from batch means.
stepping_stones <- function(obs, rungs, replicates) {
  K <- length(rungs) - 1L
  log_ml <- 0
  var <- 0
  for (k in seq_len(K)) {
    delta <- rungs[k + 1] - rungs[k]
    x <- delta * do.call(cbind, obs[(k - 1) * replicates + seq_len(replicates)])
    top <- max(x)
    w <- exp(x - top)
    mean_w <- mean(w)
    log_ml <- log_ml + top + log(mean_w)
    var <- var + (rung_mcse(w) / mean_w)^2
  }
  list(log_ml = log_ml, se = sqrt(var))
}

# The Monte Carlo standard error of the mean of w (iterations by chains),
# with the effective sample size of its chains' autocorrelation; a rung
# whose weights do not vary has none.
rung_mcse <- function(w) {
  if (all(w == w[1])) return(0)
  se <- posterior::mcse_mean(w)
  # Chains too short for the effective sample size: as if independent.
  if (is.na(se)) stats::sd(w) / sqrt(length(w)) else se
}

# Every pair of models, the better first; the errors of independent runs
# add in variance.
bayes_factors <- function(x) {
  if (nrow(x) < 2) {
    return(data.frame(model = character(), versus = character(), log_bf = double(),
                      se = double()))
  }
  pairs <- utils::combn(nrow(x), 2)
  out <- lapply(seq_len(ncol(pairs)), function(j) {
    a <- pairs[1, j]
    b <- pairs[2, j]
    if (x$log_ml[b] > x$log_ml[a]) {
      t <- a
      a <- b
      b <- t
    }
    data.frame(model = x$model[a], versus = x$model[b], log_bf = x$log_ml[a] - x$log_ml[b],
               se = sqrt(x$se[a]^2 + x$se[b]^2))
  })
  do.call(rbind, out)
}

# Kass and Raftery's scale, on the natural log of the Bayes factor.
evidence_words <- function(log_bf) {
  as.character(cut(abs(log_bf), c(-Inf, 1, 3, 5, Inf),
                   c("evidence not worth more than a bare mention", "positive evidence",
                     "strong evidence", "very strong evidence")))
}

#' @export
print.velquor_model_comparison <- function(x, ...) {
  cat("Marginal likelihoods by stepping-stone sampling (", x$rungs[1], " rungs, ",
      x$draws[1], " draws each)\n", sep = "")
  print(data.frame(model = x$model, log_ml = round(x$log_ml, 2), se = round(x$se, 3)),
        row.names = FALSE)
  bf <- attr(x, "bayes_factors")
  if (!is.null(bf) && nrow(bf) > 0) {
    cat("\nLog Bayes factors:\n")
    for (i in seq_len(nrow(bf))) {
      cat(sprintf("  %s over %s: %.2f (se %.2f)\n", bf$model[i], bf$versus[i], bf$log_bf[i],
                  bf$se[i]))
    }
    cat("\n", model_sentence(bf[1, ]), "\n", sep = "")
  }
  invisible(x)
}

# What the best-supported pair of models says, in words.
model_sentence <- function(b) {
  if (abs(b$log_bf) <= 2 * b$se) {
    return(sprintf(paste("The estimates cannot tell %s from %s: the log Bayes factor,",
                         "%.2f, is within two standard errors of 0."),
                   b$model, b$versus, b$log_bf))
  }
  sprintf("The data favour %s over %s by a factor of about %s: %s.", b$model,
          b$versus, format(signif(exp(b$log_bf), 2), big.mark = ",", scientific = 6),
          evidence_words(b$log_bf))
}
