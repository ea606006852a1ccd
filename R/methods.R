#' Summaries, conversions and plots of a fit
#'
#' `summary()` gives, for each parameter, count and the log-likelihood, the
#' posterior mean, median, standard deviation, median absolute deviation
#' and quantiles (`probs`, by default the 95\% interval) with R-hat and bulk
#' and tail effective sample sizes (computed by the posterior package over
#' all chains). `summary()` and `print()` warn (a warning of class
#' `velquor_convergence_warning`) when any R-hat exceeds 1.01 or any bulk or
#' tail effective sample size is below 100 per chain, naming the quantities.
#'
#' `as.data.frame()` gives the kept draws, one row per chain and iteration
#' (columns `chain`, `iteration` and one per variable). The posterior
#' package's `as_draws()`, `as_draws_array()`, `as_draws_df()`,
#' `as_draws_matrix()`, `as_draws_list()` and `as_draws_rvars()`, and coda's
#' `as.mcmc.list()` take a fit; `as.array()` gives iterations x chains x
#' variables, so that bayesplot's functions take a fit directly
#' (`bayesplot::mcmc_trace(fit)`). `plot()` draws [plot_traces()].
#'
#' @param object,x A [velquor_mcmc()] fit.
#' @param pars Variables to include: any of `p`, `z`, `beta`, `gamma`,
#'   `gamma_G`, `tpar`, `n_imports`, `n_acq`, `n_groups`, `loglik`. By
#'   default all, without the genetic parameters and `n_groups` when the
#'   genetic model is `"none"` (no data bear on them: the rates are drawn
#'   from their priors alone, the groups from the law of group labels) and, in
#'   `plot()`, without the counts.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
#' @param ... Not used.
#' @return `summary()`: a `summary.velquor_fit` object (a data frame with
#'   one row per variable). `as.data.frame()`: a data frame. `as_draws_*()`:
#'   the posterior package's draws of that format. `as.array()`: a
#'   three-dimensional array. `as.mcmc.list()`: a `coda::mcmc.list`.
#'   `plot()`: the fit, invisibly.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' summary(fit, probs = c(0.05, 0.5, 0.95))
#' head(as.data.frame(fit))
#' posterior::as_draws_df(fit)
#' plot(fit)
#' @name fit-methods
NULL

#' @rdname fit-methods
#' @param probs Probabilities of the posterior quantiles shown, columns named
#'   as posterior names them (`q2.5`, `q97.5`, ...).
#' @export
summary.velquor_fit <- function(object, pars = NULL, burnin = NULL, thin = NULL,
                                probs = c(0.025, 0.975), ...) {
  probs <- summary_probs(probs)
  draws <- as_draws_array.velquor_fit(object, pars = pars, burnin = burnin, thin = thin)
  s <- posterior::summarise_draws(
    draws, "mean", "median", "sd", "mad",
    ~posterior::quantile2(.x, probs = probs),
    "rhat", "ess_bulk", "ess_tail")
  # Plain columns: the tibble's pillar classes only get in the way of users.
  s <- as.data.frame(lapply(s, function(v) { attributes(v) <- NULL; v }), check.names = FALSE)
  problems <- convergence_problems(s, length(object$chains))
  if (length(problems) > 0) warning(convergence_warning(problems))
  structure(s, class = c("summary.velquor_fit", "data.frame"),
            chains = length(object$chains), kept = posterior::niterations(draws),
            problems = problems, kernel = object$settings$kernel)
}

# Probabilities of quantiles, checked where the user gave them.
summary_probs <- function(probs, name = "probs") {
  if (!is.numeric(probs) || length(probs) == 0 || anyNA(probs) || any(probs < 0 | probs > 1)) {
    input_error(sprintf("%s must be probabilities between 0 and 1, not %s", name,
                        paste(utils::head(format(probs), 5), collapse = ", ")))
  }
  sort(unique(as.numeric(probs)))
}

# Said wherever a fit made with the reference kernel is shown.
reference_kernel_note <- paste0(
  "Made with the reference kernel, whose intervals are not calibrated: in simulation-based ",
  "calibration on 300 wards per genetic model its 95% intervals covered the true ",
  "transmission rate beta in 43% of TD and 59% of IS wards (the exact kernel's in 96% and 93%).")

#' @export
print.summary.velquor_fit <- function(x, digits = 4, ...) {
  cat(sprintf("%d chain%s, %d kept iterations each\n", attr(x, "chains"),
              if (attr(x, "chains") > 1) "s" else "", attr(x, "kept")))
  # Each value formatted on its own: a column mixes log-likelihoods with rates.
  shown <- as.data.frame(unclass(x), check.names = FALSE)
  for (v in setdiff(names(shown), c("variable", "rhat", "ess_bulk", "ess_tail"))) {
    shown[[v]] <- vapply(shown[[v]], format, "", digits = digits)
  }
  shown$rhat <- sprintf("%.3f", shown$rhat)
  for (v in c("ess_bulk", "ess_tail")) shown[[v]] <- sprintf("%.0f", shown[[v]])
  print(shown, row.names = FALSE, right = TRUE)
  if (identical(attr(x, "kernel"), "reference")) cat(strwrap(reference_kernel_note), sep = "\n")
  if (length(attr(x, "problems")) > 0) {
    cat(paste0("Not converged, ", names(attr(x, "problems")), collapse = "\n"), "\n", sep = "")
  }
  invisible(x)
}

#' @rdname fit-methods
#' @export
print.velquor_fit <- function(x, ...) {
  check_fit(x, "x")
  st <- x$settings
  # Settings are shown as they are, whatever a user has put there.
  show <- function(v) if (length(v) == 0) "?" else paste(format(v, scientific = FALSE), collapse = ", ")
  cat(sprintf("velquor fit: genetic model %s, augmentation mode %s, %s iterations (burn-in %s, thin %s)%s\n",
              show(st$genetic_model), show(st$augmode), show(st$iter), show(st$burnin),
              show(st$thin), if (is.null(st$kernel)) "" else sprintf(", %s kernel", show(st$kernel))))
  cat(sprintf("%d patients, %d sequences; traces in %s\n",
              nrow(x$data$patients), length(x$data$seq_pid), show(st$out_dir)))
  s <- withCallingHandlers(summary(x), velquor_convergence_warning = function(w) {
    invokeRestart("muffleWarning")
  })
  print(s)
  if (length(attr(s, "problems")) > 0) warning(convergence_warning(attr(s, "problems")))
  invisible(x)
}

# The kept draws as iterations x chains x variables, the layout that
# posterior's draws_array and bayesplot's functions read.
draws_cube <- function(x, pars = NULL, burnin = NULL, thin = NULL) {
  pars <- fit_pars(x, pars)
  chains <- kept_draws(x, burnin, thin)
  arr <- array(NA_real_, dim = c(nrow(chains[[1]]$draws), length(chains), length(pars)),
               dimnames = list(iteration = NULL, chain = NULL, variable = pars))
  for (k in seq_along(chains)) arr[, k, ] <- chains[[k]]$draws[, pars, drop = FALSE]
  arr
}

#' @rdname fit-methods
#' @importFrom posterior as_draws_array
#' @export
as_draws_array.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  posterior::as_draws_array(draws_cube(x, pars, burnin, thin))
}

#' @rdname fit-methods
#' @importFrom posterior as_draws
#' @export
as_draws.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  as_draws_array.velquor_fit(x, pars = pars, burnin = burnin, thin = thin)
}

#' @rdname fit-methods
#' @importFrom posterior as_draws_df
#' @method as_draws_df velquor_fit
#' @export
as_draws_df.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  posterior::as_draws_df(as_draws_array.velquor_fit(x, pars, burnin, thin))
}

#' @rdname fit-methods
#' @importFrom posterior as_draws_matrix
#' @method as_draws_matrix velquor_fit
#' @export
as_draws_matrix.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  posterior::as_draws_matrix(as_draws_array.velquor_fit(x, pars, burnin, thin))
}

#' @rdname fit-methods
#' @importFrom posterior as_draws_list
#' @method as_draws_list velquor_fit
#' @export
as_draws_list.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  posterior::as_draws_list(as_draws_array.velquor_fit(x, pars, burnin, thin))
}

#' @rdname fit-methods
#' @importFrom posterior as_draws_rvars
#' @method as_draws_rvars velquor_fit
#' @export
as_draws_rvars.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  posterior::as_draws_rvars(as_draws_array.velquor_fit(x, pars, burnin, thin))
}

#' @rdname fit-methods
#' @export
as.array.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  arr <- draws_cube(x, pars, burnin, thin)
  dimnames(arr) <- list(iteration = NULL, chain = paste0("chain:", seq_len(dim(arr)[2])),
                        parameter = dimnames(arr)[[3]])
  arr
}

#' @rdname fit-methods
#' @param row.names,optional Not used.
#' @export
as.data.frame.velquor_fit <- function(x, row.names = NULL, optional = FALSE, pars = NULL,
                                      burnin = NULL, thin = NULL, ...) {
  pars <- fit_pars(x, pars)
  chains <- kept_draws(x, burnin, thin)
  rows <- lapply(seq_along(chains), function(k) {
    ch <- chains[[k]]
    cbind(data.frame(chain = k, iteration = as.integer(ch$iteration)),
          as.data.frame(ch$draws[, pars, drop = FALSE], row.names = NULL))
  })
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

#' @rdname fit-methods
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  if (!requireNamespace("coda", quietly = TRUE)) {
    input_error("as.mcmc.list() needs the coda package")
  }
  pars <- fit_pars(x, pars)
  chains <- kept_draws(x, burnin, thin)
  step <- if (length(chains[[1]]$iteration) > 1) diff(chains[[1]]$iteration[1:2]) else 1
  coda::mcmc.list(lapply(chains, function(ch) {
    coda::mcmc(ch$draws[, pars, drop = FALSE], start = ch$iteration[1], thin = step)
  }))
}

fit_pars <- function(fit, pars) {
  if (is.null(pars)) {
    pars <- trace_columns
    # Without a genetic model no datum bears on the rates of the sequences or
    # on the groups: they follow their priors and the law of group labels.
    if (fit$settings$genetic_model == "none") {
      pars <- setdiff(pars, c("gamma", "gamma_G", "tpar", "n_groups"))
    }
    return(pars)
  }
  unknown <- setdiff(pars, trace_columns)
  if (length(unknown) > 0) {
    input_error(sprintf("unknown variables: %s (known: %s)", paste(unknown, collapse = ", "),
                        paste(trace_columns, collapse = ", ")))
  }
  pars
}
