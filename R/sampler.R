#' How the exact kernel updates the rates
#'
#' Settings of the updates of `beta`, `gamma`, `gamma_G` and `tpar` in the
#' exact kernel's runs ([velquor_mcmc()] with `kernel = "exact"`,
#' [network_mcmc_exact()]). The default, slice sampling, updates each rate
#' on the log scale by univariate slice sampling (stepping out, then
#' shrinkage), `sweeps` times per iteration, each update evaluating only the
#' term of the likelihood its rate enters. Under TD the likelihood sees
#' `tpar` only through `gamma * tpar`, so `gamma` and `tpar` are updated in
#' the coordinates `log(gamma)` and `log(gamma * tpar)`, in which the
#' likelihood of the pair factorises. No update leaves the rates' support
#' (see [velquor_prior()]). Each update leaves the posterior
#' invariant whatever the slice widths; the widths follow the size of the
#' moves made in the first `warmup` iterations and are fixed from then on,
#' so the kept iterations come from one fixed kernel. Within each iteration,
#' after every 30 augmentation steps, `p` and `z` are drawn again from their
#' conditionals and `beta` gets one more slice update of that width, so that
#' these rates follow the network inside a sweep. A chain continued with
#' [continue_mcmc()] carries the widths on, and equals one run of the
#' total length draw for draw.
#'
#' [velquor_mcmc()] also takes a list of samplers, one per chain, when its
#' chains are to differ: [compare_models()] runs its rungs, one temperature
#' each, as the chains of one run so.
#'
#' `method = "walk"` gives the random-walk updates of [network_mcmc()]
#' instead: one proposal per rate and iteration, with the step sizes
#' `stepsd` tuned every 1000 iterations for the whole run, and no updates
#' between the augmentation steps; a proposal outside the rates' support
#' (see [velquor_prior()]) is rejected. The reference kernel always uses
#' these, with its unrestricted priors.
#'
#' @param method `"slice"` or `"walk"`.
#' @param sweeps Slice updates of every rate per iteration.
#' @param warmup Iterations at the start of a chain in which the slice
#'   widths adapt. By default 1000, or the burn-in of [velquor_mcmc()] when
#'   that is shorter. It does not depend on the length of the run, so that
#'   a shorter run from the same seed gives the first iterations of a
#'   longer one.
#' @param pair_coordinates If `TRUE`, under TD `gamma` and `tpar` are
#'   updated as `log(gamma)` and `log(gamma * tpar)`; if `FALSE`, as
#'   `log(gamma)` and `log(tpar)`.
#' @param width Starting slice width on the log scale of every rate.
#' @param temperature A number `b` from 0 to 1: the chains sample the power
#'   posterior in which the observation terms of the likelihood, the
#'   screening tests' term and the genetic distances' terms, are raised to
#'   the power `b`, while the network's own law (importations,
#'   acquisitions and, under IS, how importations fall into groups) and the
#'   priors stay whole. At 1 (the default) this is the posterior; at 0 the
#'   chains sample the law of networks and rates that the data's support
#'   alone restricts (every patient who tests positive is colonised by the
#'   first positive swab). Below 1 the trace's `loglik` column holds the
#'   observation terms' log-likelihood, untempered, in place of the whole
#'   log-likelihood: [compare_models()] weighs the draws of each rung by its
#'   powers. Only the exact kernel tempers.
#' @return An object of class `velquor_sampler`.
#' @examples
#' velquor_sampler()
#' velquor_sampler(sweeps = 4)
#' velquor_sampler("walk")
#' @export
velquor_sampler <- function(method = c("slice", "walk"), sweeps = 2, warmup = NULL,
                            pair_coordinates = TRUE, width = 1, temperature = 1) {
  method <- arg_choice(method, c("slice", "walk"), "method")
  sweeps <- check_count(sweeps, "sweeps", min = 1)
  if (sweeps > 1000) input_error("sweeps must be at most 1000")
  if (!is.null(warmup)) warmup <- check_count(warmup, "warmup")
  if (!is.logical(pair_coordinates) || length(pair_coordinates) != 1 || is.na(pair_coordinates)) {
    input_error("pair_coordinates must be TRUE or FALSE")
  }
  if (!is.numeric(width) || length(width) != 1 || is.na(width) || width < 1e-4 || width > 20) {
    input_error("width must be one number from 1e-4 to 20")
  }
  if (!is.numeric(temperature) || length(temperature) != 1 || is.na(temperature) ||
      temperature < 0 || temperature > 1) {
    input_error("temperature must be one number from 0 to 1, not ",
                if (is.numeric(temperature) && length(temperature) == 1) format(temperature)
                else describe_arg(temperature))
  }
  structure(list(method = method, sweeps = sweeps, warmup = warmup,
                 pair_coordinates = pair_coordinates, width = as.double(width),
                 temperature = as.double(temperature)),
            class = "velquor_sampler")
}

#' @export
print.velquor_sampler <- function(x, ...) {
  if (x$method == "walk") {
    cat("velquor sampler: random-walk updates of the rates, step sizes tuned every 1000 iterations\n")
  } else {
    warmup <- if (is.null(x$warmup)) {
      sprintf("widths adapted in the first %d iterations or the burn-in", default_warmup)
    } else {
      sprintf("widths adapted in the first %d iterations", x$warmup)
    }
    cat(sprintf("velquor sampler: slice updates of the rates, %d sweep%s per iteration%s, %s\n",
                x$sweeps, if (x$sweeps == 1) "" else "s",
                if (x$pair_coordinates) ", (gamma, gamma * tpar) under TD" else "", warmup))
  }
  b <- sampler_temperature(x)
  if (b != 1) cat(sprintf("  observation terms tempered to the power %s\n", format(b)))
  invisible(x)
}

# Iterations of the default warm-up.
default_warmup <- 1000L

# The native settings vector (sampler/sampler_settings.h): method, sweeps,
# warm-up, pair coordinates, starting width, temperature; `warmup` stands
# in for a warm-up the settings leave open.
sampler_vector <- function(sampler, warmup = default_warmup) {
  # One sampler per chain (the rungs of compare_models()): a column each.
  if (is.list(sampler) && !inherits(sampler, "velquor_sampler") && length(sampler) > 0) {
    return(vapply(sampler, sampler_vector, double(6), warmup = warmup))
  }
  if (!inherits(sampler, "velquor_sampler")) {
    input_error("sampler must be made by velquor_sampler()")
  }
  c(method = if (sampler$method == "slice") 1 else 0, sweeps = sampler$sweeps,
    warmup = if (is.null(sampler$warmup)) warmup else sampler$warmup,
    pair = as.double(sampler$pair_coordinates), width = sampler$width,
    temperature = sampler_temperature(sampler))
}

# Chain k's settings: the run's, or its own column.
chain_sampler <- function(sampler, k) if (is.matrix(sampler)) sampler[, k] else sampler

# A sampler made before the temperature existed samples the posterior.
sampler_temperature <- function(sampler) {
  if (is.null(sampler$temperature)) 1 else sampler$temperature
}

# The random-walk updates, for fits made before the settings existed.
walk_sampler_vector <- function() sampler_vector(velquor_sampler("walk"))

# What the slice updates learnt in the warm-up, before a chain's first part.
no_adaptation <- function() double(5)
