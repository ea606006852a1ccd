#' Summaries, conversions and plots of a fit
#'
#' `summary()` gives, for each parameter, count and the log-likelihood, the
#' posterior mean, median and 95\% interval with R-hat and bulk and tail
#' effective sample sizes (computed by the posterior package over all
#' chains). `summary()` and `print()` warn (a warning of class
#' `velquor_convergence_warning`) when any R-hat exceeds 1.01 or any bulk or
#' tail effective sample size is below 100 per chain, naming the quantities. `as_draws_array()` and `as.mcmc.list()` convert the draws for
#' the posterior and coda packages. `plot()` draws trace and density plots
#' of each variable with all chains overlaid.
#'
#' @param object,x A [velquor_mcmc()] fit.
#' @param pars Variables to include: any of `p`, `z`, `beta`, `gamma`,
#'   `gamma_G`, `tpar`, `n_imports`, `n_acq`, `n_groups`, `loglik`. By
#'   default all, without the genetic parameters when the genetic model is
#'   `"none"` (they are then drawn from their priors alone) and, in
#'   `plot()`, without the counts.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; by default those of the run (half of its
#'   iterations, unless it was given another burn-in).
#' @param ... Not used.
#' @return `summary()`: a `summary.velquor_fit` object (a data frame with
#'   one row per variable). `as_draws_array()`: a `posterior::draws_array`.
#'   `as.mcmc.list()`: a `coda::mcmc.list`. `plot()`: the fit, invisibly.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' summary(fit)
#' posterior::as_draws_array(fit)
#' plot(fit)
#' @name fit-methods
NULL

#' @rdname fit-methods
#' @export
summary.velquor_fit <- function(object, pars = NULL, burnin = NULL, thin = NULL, ...) {
  draws <- as_draws_array.velquor_fit(object, pars = pars, burnin = burnin, thin = thin)
  s <- posterior::summarise_draws(
    draws, "mean", "median",
    ~posterior::quantile2(.x, probs = c(0.025, 0.975)),
    "rhat", "ess_bulk", "ess_tail")
  # Plain columns: the tibble's pillar classes only get in the way of users.
  s <- as.data.frame(lapply(s, function(v) { attributes(v) <- NULL; v }))
  problems <- convergence_problems(s, length(object$chains))
  if (length(problems) > 0) warning(convergence_warning(problems))
  structure(s, class = c("summary.velquor_fit", "data.frame"),
            chains = length(object$chains), kept = posterior::niterations(draws),
            problems = problems, kernel = object$settings$kernel)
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
  for (v in c("mean", "median", "q2.5", "q97.5")) {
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
  st <- x$settings
  cat(sprintf("velquor fit: genetic model %s, augmentation mode %d, %d iterations (burn-in %d, thin %d)%s\n",
              st$genetic_model, st$augmode, st$iter, st$burnin, st$thin,
              if (is.null(st$kernel)) "" else sprintf(", %s kernel", st$kernel)))
  cat(sprintf("%d patients, %d sequences; traces in %s\n",
              nrow(x$data$patients), length(x$data$seq_pid), st$out_dir))
  s <- withCallingHandlers(summary(x), velquor_convergence_warning = function(w) {
    invokeRestart("muffleWarning")
  })
  print(s)
  if (length(attr(s, "problems")) > 0) warning(convergence_warning(attr(s, "problems")))
  invisible(x)
}

#' @rdname fit-methods
#' @importFrom posterior as_draws_array
#' @export
as_draws_array.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  pars <- fit_pars(x, pars)
  chains <- kept_draws(x, burnin, thin)
  arr <- array(NA_real_, dim = c(nrow(chains[[1]]$draws), length(chains), length(pars)),
               dimnames = list(iteration = NULL, chain = NULL, variable = pars))
  for (k in seq_along(chains)) arr[, k, ] <- chains[[k]]$draws[, pars, drop = FALSE]
  posterior::as_draws_array(arr)
}

#' @rdname fit-methods
#' @importFrom posterior as_draws
#' @export
as_draws.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  as_draws_array.velquor_fit(x, pars = pars, burnin = burnin, thin = thin)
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

#' @rdname fit-methods
#' @export
plot.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  chains <- kept_draws(x, burnin, thin)
  if (is.null(pars)) pars <- setdiff(fit_pars(x, NULL), c("n_imports", "n_acq", "n_groups"))
  pars <- fit_pars(x, pars)
  old <- graphics::par(mfrow = c(length(pars), 2), mar = c(3, 4, 1.5, 1), mgp = c(2, 0.7, 0))
  on.exit(graphics::par(old))
  colours <- chain_colours(length(chains))
  for (v in pars) {
    values <- lapply(chains, function(ch) ch$draws[, v])
    iteration <- chains[[1]]$iteration
    graphics::matplot(iteration, do.call(cbind, values), type = "l", lty = 1,
                      col = colours, xlab = "iteration", ylab = v, main = v)
    dens <- lapply(values, density_or_point)
    graphics::plot(NA, xlim = range(unlist(lapply(dens, `[[`, "x"))),
                   ylim = c(0, max(unlist(lapply(dens, `[[`, "y")))),
                   xlab = v, ylab = "density", main = "")
    for (k in seq_along(dens)) graphics::lines(dens[[k]], col = colours[k])
  }
  invisible(x)
}

chain_colours <- function(n) grDevices::hcl.colors(max(n, 2), "Dark 3")[seq_len(n)]

# A constant chain (a count that never moved) has no kernel density.
density_or_point <- function(v) {
  if (length(unique(v)) < 2) return(list(x = c(v[1], v[1]), y = c(0, 1)))
  stats::density(v)
}

fit_pars <- function(fit, pars) {
  if (is.null(pars)) {
    pars <- trace_columns
    if (fit$settings$genetic_model == "none") pars <- setdiff(pars, c("gamma", "gamma_G", "tpar"))
    return(pars)
  }
  unknown <- setdiff(pars, trace_columns)
  if (length(unknown) > 0) {
    input_error(sprintf("unknown variables: %s (known: %s)", paste(unknown, collapse = ", "),
                        paste(trace_columns, collapse = ", ")))
  }
  pars
}
