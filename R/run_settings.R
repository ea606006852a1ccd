# A run's settings and the checks at its boundary: the priors and step
# sizes, the settings a run and its continuation share, and a fit with the
# chain states a continuation carries on, checked before anything runs.

#' Priors and step sizes of a run
#'
#' `velquor_prior()` gives the prior hyperparameters: Beta shapes added to
#' the counts of the full conditionals of `p` (importation probability) and
#' `z` (test sensitivity), and the means of the exponential priors of
#' `beta`, `gamma`, `gamma_G` and `tpar`. `velquor_stepsd()` gives the
#' starting standard deviations of the random-walk proposals of `beta`,
#' `gamma`, `gamma_G` and `tpar`.
#'
#' Under the exact kernel the exponential priors of the rates are
#' restricted to where the model gives them a meaning, their support:
#' `gamma` and `gamma_G`, the success probabilities of geometric laws of
#' distance, lie in (0, 1); `tpar` lies in (0, 1) under `"IS"` (the chance
#' that an importation founds a group), and under `"TD"` (where pairs of two
#' patients of one group have rate `gamma * tpar`) `tpar > 0` with
#' `gamma * tpar < 1`. Under `"IS"` and `"TD"` two isolates of one group are
#' moreover closer than two of different groups: `gamma_G` lies below
#' `gamma` under `"IS"` and below `gamma * tpar` under `"TD"`. Without this
#' order the genetic term has a second, spurious phase (groups that gather
#' distant isolates and split close ones), in which a chain that enters it
#' early stays. The prior of the rates is the product of the
#' exponential densities with the given means on that set and zero outside
#' it, so no draw leaves it whatever the data: where the data say nothing of
#' a rate (`gamma_G` when no pair of sequences spans two groups), its
#' posterior is this restricted prior. A mean well above 1 thus gives a
#' prior close to flat on (0, 1), not mass above 1. The reference kernel
#' keeps the unrestricted exponential priors of the established sampler.
#'
#' @param p_shape1,p_shape2,z_shape1,z_shape2 Beta prior shapes.
#' @param beta_mean,gamma_mean,gamma_G_mean,tpar_mean Exponential prior means.
#' @param beta,gamma,gamma_G,tpar Step sizes.
#' @return A named numeric vector in the order the sampler takes it.
#' @examples
#' velquor_prior(beta_mean = 0.1)
#' velquor_stepsd()
#' @export
velquor_prior <- function(p_shape1 = 1, p_shape2 = 1, z_shape1 = 1, z_shape2 = 1,
                          beta_mean = 1, gamma_mean = 1, gamma_G_mean = 1,
                          tpar_mean = 1) {
  c(p_shape1 = p_shape1, p_shape2 = p_shape2, z_shape1 = z_shape1,
    z_shape2 = z_shape2, beta_mean = beta_mean, gamma_mean = gamma_mean,
    gamma_G_mean = gamma_G_mean, tpar_mean = tpar_mean)
}

#' @rdname velquor_prior
#' @export
velquor_stepsd <- function(beta = 0.002, gamma = 0.02, gamma_G = 0.002, tpar = 0.05) {
  c(beta = beta, gamma = gamma, gamma_G = gamma_G, tpar = tpar)
}

genetic_models <- list(IS = 1L, TD = 2L, none = 0L)

# Named values override defaults; unknown names and non-positive values are
# caught here rather than as a silently wrong run.
complete_named <- function(x, defaults, what) {
  if (!is.numeric(x) || is.factor(x) || is.matrix(x)) {
    input_error(sprintf("%s must be a named numeric vector, not %s", what, describe_arg(x)))
  }
  if (is.null(names(x)) || any(names(x) == "")) {
    if (length(x) != length(defaults)) {
      input_error(sprintf("%s: give names (%s) or all %d values", what,
                          paste(names(defaults), collapse = ", "), length(defaults)))
    }
    names(x) <- names(defaults)
  }
  unknown <- setdiff(names(x), names(defaults))
  if (length(unknown) > 0) {
    input_error(sprintf("%s: unknown name%s %s (known: %s)", what,
                        if (length(unknown) > 1) "s" else "", paste(unknown, collapse = ", "),
                        paste(names(defaults), collapse = ", ")))
  }
  if (anyDuplicated(names(x))) {
    input_error(sprintf("%s: name%s given twice", what,
                        paste0(" ", unique(names(x)[duplicated(names(x))]), collapse = ",")))
  }
  defaults[names(x)] <- x
  bad <- names(defaults)[is.na(defaults) | !is.finite(defaults) | defaults <= 0]
  if (length(bad) > 0) {
    input_error(sprintf("%s: %s must be positive and finite", what, paste(bad, collapse = ", ")))
  }
  defaults
}

# The settings a run and its continuation share, each checked as the
# argument of that name (`prefix` says where a continued fit keeps it).
# Chain k's seed, seed + k - 1, stays in the integer range.
check_run_settings <- function(x, prefix = "") {
  name <- function(n) paste0(prefix, n)
  chains <- check_count(x$chains, name("chains"), min = 1, max = 10000)
  list(n_aug = check_count(x$n_aug, name("n_aug")),
       augmode = check_count(x$augmode, name("augmode"), max = 2),
       seed = check_count(x$seed, name("seed"), min = -.Machine$integer.max,
                          max = .Machine$integer.max - chains + 1),
       thin = check_count(x$thin, name("thin"), min = 1),
       print_exp = check_number(x$print_exp, name("print_exp"), 0, 8))
}

# A fit whose chains can be continued: their carried states.
check_continued_fit <- function(fit) {
  check_fit(fit)
  carried <- lapply(fit$chains, `[[`, "carry")
  if (any(vapply(carried, is.null, logical(1)))) {
    input_error("this fit holds no chain states to continue from (a fit of read_fit(), or of an older run)")
  }
  carried
}

# The carried states of a fit's chains, checked for a continuation by
# `iter` iterations under the fit's checked settings `st`: the iteration
# the continuation starts at.
check_carried <- function(carried, data, st, iter) {
  for (k in seq_along(carried)) check_carry(carried[[k]], data, k, st)
  if (identical(st$kernel, "exact")) {
    for (k in seq_along(carried)) check_carried_rates(carried[[k]]$params, st$genetic_model, k)
  }
  first <- carried[[1]]$iteration + 1L
  if (any(vapply(carried, `[[`, 0, "iteration") != carried[[1]]$iteration)) {
    input_error("the chains of this fit stopped at different iterations; its states to continue from are damaged")
  }
  if (first - 1 + iter > .Machine$integer.max) {
    input_error(sprintf("iter must be at most %s, so that the chains' iterations stay in the integer range, not %s",
                        format_count(.Machine$integer.max - first + 1), format_count(iter)))
  }
  first
}

# A fit's settings, checked as those of a new call: a fit is a list the
# user may have changed. The sampler's settings as the vector it takes.
check_continued_settings <- function(st) {
  if (!is.list(st)) input_error("fit$settings must be a list, not ", describe_arg(st))
  prefix <- "fit$settings$"
  st[c("n_aug", "augmode", "seed", "thin", "print_exp")] <- check_run_settings(st, prefix)
  st$kernel <- check_choice_setting(st$kernel, c("exact", "reference"), "kernel")
  st$genetic_model <- check_choice_setting(st$genetic_model, c("IS", "TD", "none"),
                                           "genetic_model")
  st$prior <- complete_named(st$prior, velquor_prior(), "fit$settings$prior")
  st$stepsd <- complete_named(st$stepsd, velquor_stepsd(), "fit$settings$stepsd")
  st$sampler <- if (is.null(st$sampler)) walk_sampler_vector() else
    check_sampler_vector(st$sampler, "fit$settings$sampler")
  st
}

# A stored name is taken whole: an abbreviation is not a name the run had.
check_choice_setting <- function(x, choices, name) {
  if (!is.character(x) || length(x) != 1 || is.na(x) || !x %in% choices) {
    input_error(sprintf("fit$settings$%s must be one of %s, not %s", name,
                        paste0("\"", choices, "\"", collapse = ", "),
                        if (is.character(x) && length(x) == 1) paste0("\"", x, "\"")
                        else describe_arg(x)))
  }
  x
}

# The sampler's settings vector of a fit, checked as velquor_sampler()
# checks its arguments.
check_sampler_vector <- function(v, name) {
  # Fits made before the temperature existed hold five: the posterior's.
  if (is.numeric(v) && length(v) == 5) v <- c(v, 1)
  if (!is.numeric(v) || length(v) != 6 || anyNA(v) || !all(v[c(1, 4)] %in% 0:1)) {
    input_error(sprintf("%s must be the six settings velquor_sampler() gives, not %s",
                        name, describe_arg(v)))
  }
  tryCatch(velquor_sampler(c("walk", "slice")[v[[1]] + 1], sweeps = v[[2]], warmup = v[[3]],
                           pair_coordinates = v[[4]] == 1, width = v[[5]],
                           temperature = v[[6]]),
           velquor_input_error = function(e) input_error(name, ": ", conditionMessage(e)))
  stats::setNames(as.double(v), c("method", "sweeps", "warmup", "pair", "width", "temperature"))
}

# The native part trusts what it carries on; a fit's chain states are
# checked as a new start is, before they reach it.
check_carry <- function(carry, data, k, settings) {
  n <- nrow(data$patients)
  damaged <- function(what) {
    input_error(sprintf("chain %d: its state to continue from is damaged (%s)", k, what))
  }
  if (!is.list(carry)) damaged("not a list")
  sizes <- list(params = 6, added = n, counts = 4, n_accept = 4, context = 2, stepsd = 4,
                rng = 626)
  if (!is.null(carry$adapted)) sizes$adapted <- 5
  for (name in names(sizes)) {
    v <- carry[[name]]
    if (!is.numeric(v) || length(v) != sizes[[name]] || anyNA(v) || any(!is.finite(v))) {
      damaged(name)
    }
  }
  if (!is.numeric(carry$iteration) || length(carry$iteration) != 1 ||
      is.na(carry$iteration) || carry$iteration < 1 ||
      carry$iteration > .Machine$integer.max - 1 || carry$iteration != round(carry$iteration)) {
    damaged("iteration")
  }
  for (name in c("added", "counts", "n_accept", "context")) {
    v <- carry[[name]]
    if (any(v != round(v)) || any(v < 0) || any(v > .Machine$integer.max)) damaged(name)
  }
  # p and z are probabilities; the rates and step sizes must be positive,
  # or the new draws have NaN or -Inf log-likelihoods.
  p <- carry$params
  if (any(p[1:2] <= 0 | p[1:2] >= 1)) {
    input_error(sprintf("chain %d: its state to continue from has p or z outside (0, 1) (%s)",
                        k, paste(format(p[1:2]), collapse = ", ")))
  }
  if (any(p[3:6] <= 0)) {
    input_error(sprintf("chain %d: its state to continue from has a rate that is not positive (beta, gamma, gamma_G, tpar: %s)",
                        k, paste(format(p[3:6]), collapse = ", ")))
  }
  if (any(carry$stepsd <= 0)) damaged("stepsd")
  net <- carry$network
  if (!is.data.frame(net) || nrow(net) != n || !all(c("coltime", "source", "group") %in% names(net))) {
    damaged("network")
  }
  for (column in c("coltime", "source", "group")) {
    v <- net[[column]]
    if (!is.numeric(v) || anyNA(v) || any(v != round(v)) || any(abs(v) > .Machine$integer.max)) {
      damaged("network")
    }
  }
  net <- data.frame(pid = native_pids(data), coltime = as.integer(net$coltime),
                    source = as.integer(net$source), group = as.integer(net$group))
  if (settings$kernel == "exact") {
    # The exact kernel's states are the valid starts: the network must be
    # one a new run could start from.
    tryCatch(check_start(data, start_in_user_form(data, net), settings$genetic_model),
             velquor_data_error = function(e) {
               data_abort(sprintf("chain %d: its network to continue from is not a valid start: %s",
                                  k, conditionMessage(e)))
             })
  } else {
    problem <- reference_network_problem(net, data)
    if (!is.null(problem)) {
      data_abort(sprintf("chain %d: its network to continue from is not one the reference kernel reaches: %s",
                         k, problem))
    }
  }
  # The sampler picks added colonisations by their count: the counts must
  # be those of the network.
  own <- net$coltime > 0 & net$source == seq_len(n)
  recount <- c(sum(own), sum(net$coltime > 0 & !own), sum(carry$added))
  if (!all(carry$added %in% 0:1) || any(carry$counts[c(1, 2, 4)] != recount)) damaged("counts")
}

# The reference kernel moves through states that are not all valid starts
# (an acquisition may leave its source's group, a source its stay); what it
# keeps is the form of each record and a colonisation of every positive
# patient from before its first positive result. NULL when the network
# keeps these.
reference_network_problem <- function(net, data) {
  pat <- data$patients
  labels <- patient_labels(data)
  n <- nrow(pat)
  which_text <- function(bad, what) {
    sprintf("%s (%s)", what, paste(utils::head(labels[bad], 10), collapse = ", "))
  }
  colonised <- net$coltime > 0
  bad <- which(net$coltime < 0 | net$source < 0 | net$source > n | net$group < 0 | net$group > n)
  if (length(bad)) return(which_text(bad, "a day or patient out of range"))
  bad <- which(!colonised & (net$source != 0 | net$group != 0))
  if (length(bad)) return(which_text(bad, "not colonised but with a source or group"))
  bad <- which(colonised & (net$coltime < pat$adm | net$coltime > pat$dis | net$source == 0 |
                              net$group == 0))
  if (length(bad)) return(which_text(bad, "colonised outside the stay, or without a source or group"))
  bad <- which(colonised & net$source == net$pid & net$coltime != pat$adm)
  if (length(bad)) return(which_text(bad, "an importation not colonised on admission"))
  day <- col(data$tests)
  bad <- which(rowSums(data$tests == 1L & (!colonised | day < net$coltime)) > 0)
  if (length(bad)) return(which_text(bad, "a positive result on a day the patient is not colonised"))
  NULL
}

# A fit as the summaries, answers and continuations take it: at least one
# chain, each with its draws.
# The iterations and patients of a chain's per-patient matrix, dense or
# held as runs (R/kept.R); NULL for anything else.
network_shape <- function(m) {
  if (is.matrix(m)) return(as.integer(dim(m)))
  if (inherits(m, "velquor_runs")) return(c(m$nrow, m$ncol))
  NULL
}

# `need_data = FALSE` checks the chains alone (the accessors of R/kept.R
# read nothing else).
check_fit <- function(fit, name = "fit", need_data = TRUE) {
  if (!inherits(fit, "velquor_fit")) {
    input_error(sprintf("%s must be a velquor_fit, not %s", name, describe_arg(fit)))
  }
  chains <- fit$chains
  if (!is.list(chains) || length(chains) == 0) {
    input_error(sprintf("%s holds no chains (%s$chains is %s)", name, name, describe_arg(chains)))
  }
  if (need_data) {
    if (!inherits(fit$data, "ward_data")) input_error(sprintf("%s$data must be a ward_data object", name))
    n <- nrow(fit$data$patients)
  } else {
    n <- network_shape(chains[[1]]$sources)[2]
  }
  for (k in seq_along(chains)) {
    ch <- chains[[k]]
    ok <- is.list(ch) && is.numeric(ch$iteration) && is.matrix(ch$draws) &&
      nrow(ch$draws) == length(ch$iteration) &&
      identical(network_shape(ch$sources), c(length(ch$iteration), n)) &&
      identical(network_shape(ch$groups), network_shape(ch$sources)) &&
      (is.null(ch$days) || identical(network_shape(ch$days), network_shape(ch$sources)))
    if (!ok) input_error(sprintf("%s$chains[[%d]] is not a chain of this fit's data", name, k))
    if (length(ch$iteration) != length(chains[[1]]$iteration) ||
        any(ch$iteration != chains[[1]]$iteration)) {
      input_error(sprintf("%s$chains[[%d]] holds other iterations than chain 1", name, k))
    }
  }
  invisible(fit)
}

# The exact kernel's rates stay in their support (see velquor_prior()); a
# chain carried from outside it (a fit made before the priors were
# restricted) cannot be continued by it.
check_carried_rates <- function(params, genetic_model, k) {
  problem <- rate_support_problem(params[3], params[4], params[5], params[6], genetic_model)
  if (!is.null(problem)) {
    input_error(sprintf("chain %d: the rates to continue from are outside their support: %s; start a new run",
                        k, problem))
  }
}
