#' Continue a run from where its chains stopped
#'
#' Every chain of a [velquor_mcmc()] fit keeps its last state: the network
#' (colonisation days, sources, groups, which colonisations the sampler
#' added), the parameters, the tuned step sizes with the acceptances
#' counted towards the next tuning, what the exact kernel's slice updates
#' learnt in the warm-up (see [velquor_sampler()]), and the random-number
#' state.
#' `continue_mcmc(fit, iter)` runs every
#' chain `iter` iterations further from there, with the settings of the
#' run, and returns a fit that holds both parts. A chain run in two parts
#' equals one run of the total length, draw for draw, wherever the first
#' part ended.
#'
#' A fit is a list that may have been changed since its run: before
#' anything runs, every chain's state is checked as a new start is (with
#' the exact kernel by [check_start()]; the reference kernel's chains move
#' through states that are not all valid starts, and theirs are checked
#' for what that kernel keeps: each record's form, and every positive
#' patient colonised by its first positive result), with its parameters
#' (`p` and `z` in (0, 1), positive rates), and every setting as the
#' argument of a new [velquor_mcmc()] call; what is wrong is a
#' `velquor_input_error` (or, for a network, a `velquor_data_error`)
#' naming the chain or the setting.
#'
#' Each part writes trace files of its own: a part from iteration `i` in
#' the folder `from<i>` of the run's folder; `fit$chains[[k]]$parts` lists
#' a chain's traces, `fit$chains[[k]]$days_parts` its days files. The
#' default burn-in of the extended fit is half of its
#' iterations.
#'
#' @param fit A fit of [velquor_mcmc()] (not of [read_fit()], whose trace
#'   files do not hold the chains' states).
#' @param iter Number of iterations to add to every chain.
#' @param overwrite If `FALSE`, a part's folder that holds the traces of an
#'   earlier continuation of the same fit is refused; `TRUE` replaces them.
#' @inheritParams velquor_mcmc
#' @return A `velquor_fit` with every chain `iter` iterations longer.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 200, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' longer <- continue_mcmc(fit, 200, quiet = TRUE)
#' range(longer$chains[[1]]$iteration)
#' @export
continue_mcmc <- function(fit, iter, quiet = FALSE, progress = !quiet, overwrite = FALSE) {
  check_fit(fit)
  carried <- lapply(fit$chains, `[[`, "carry")
  if (any(vapply(carried, is.null, logical(1)))) {
    input_error("this fit holds no chain states to continue from (a fit of read_fit(), or of an older run)")
  }
  iter <- check_count(iter, "iter", min = 1)
  quiet <- check_flag(quiet, "quiet")
  progress <- check_flag(progress, "progress")
  st <- check_continued_settings(fit$settings)
  for (k in seq_along(carried)) check_carry(carried[[k]], fit$data, k, st)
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
  job <- c(st[c("n_aug", "augmode", "prior", "seed", "print_exp", "thin", "kernel")],
           list(data = fit$data, iter = iter, genmodel = genetic_models[[st$genetic_model]],
                stepsd = st$stepsd, quiet = quiet, carry = carried, sampler = st$sampler))
  part <- st
  part$iter <- iter
  ran <- run_job(job, length(carried), file.path(st$out_dir, sprintf("from%d", first)),
                 overwrite, part, progress = progress)
  runs <- ran$runs
  if (length(runs) < length(carried)) {
    input_error("the continued run was interrupted; the fit is as it was")
  }
  chains <- Map(join_parts, fit$chains, runs)
  settings <- st
  settings$iter <- carried[[1]]$iteration + iter
  settings$burnin <- settings$iter %/% 2L
  with_diagnostics(new_velquor_fit(chains, fit$data, fit$start, settings = settings))
}

join_parts <- function(before, after) {
  out <- after
  out$iteration <- c(before$iteration, after$iteration)
  out$draws <- rbind(before$draws, after$draws)
  for (m in network_matrices) {
    out[[m]] <- if (!is.null(before[[m]]) && !is.null(after[[m]])) {
      join_runs(as_runs(before[[m]]), as_runs(after[[m]]))
    }
  }
  out$parts <- c(if (is.null(before$parts)) before$trace else before$parts, after$trace)
  out$days_parts <- c(if (is.null(before$days_parts)) before$days_file else before$days_parts,
                      after$days_file)
  out$console <- c(before$console, after$console)
  out$diagnostics <- sum_diagnostics(before$diagnostics, after$diagnostics)
  out
}

first_iteration <- function(job, k) {
  carry <- job$carry[[k]]
  if (is.null(carry)) 1L else carry$iteration + 1L
}

# A fresh chain starts from its seed, a continued one from the generator's
# state where it stopped.
start_chain_rng <- function(job, k) {
  carry <- job$carry[[k]]
  set.seed(if (is.null(carry)) job$seed + k - 1L else 1L, kind = "Mersenne-Twister",
           normal.kind = "Inversion", sample.kind = "Rejection")
  if (!is.null(carry)) assign(".Random.seed", carry$rng, envir = globalenv())
}


# One part of chain k through the native entry; with the chain's state at
# its end as `carry`.
run_chain_part <- function(job, k) {
  d <- job$data
  pat <- d$patients
  n <- nrow(pat)
  carry <- job$carry[[k]]
  net <- if (is.null(carry)) job$start else carry$network
  # In the storage modes the routine is registered with (a changed fit may
  # hold integers where doubles were, or the reverse; check_carry() has
  # checked the values).
  extra <- list(kernel = as.integer(identical(job$kernel, "exact")),
                first_iter = as.integer(first_iteration(job, k)),
                params = as.double(if (is.null(carry)) double(6) else carry$params),
                added = as.integer(if (is.null(carry)) integer(n) else carry$added),
                counts = as.integer(if (is.null(carry)) integer(4) else carry$counts),
                n_accept = as.integer(if (is.null(carry)) integer(4) else carry$n_accept),
                context = as.integer(if (is.null(carry)) integer(2) else carry$context),
                sampler = as.double(chain_sampler(job$sampler, k)),
                adapted = as.double(if (is.null(carry$adapted)) no_adaptation() else carry$adapted))
  stepsd <- if (is.null(carry)) job$stepsd else carry$stepsd
  entry <- list2env(list(
    num_patients = n, pid = native_pids(d), adm = pat$adm, dis = pat$dis,
    coltime = net$coltime, source = net$source, group = net$group,
    results = native_results(d), genmodel = job$genmodel,
    num_sequences = length(d$seq_row), seq_pid = d$seq_row,
    distance = as.integer(t(d$distance)), n_iter = job$iter, n_aug = job$n_aug,
    studyspan = d$studyspan, stepsd = unname(stepsd), prior = unname(job$prior),
    run_id = k, out_prefix = file.path(job$folder$private, ""),
    print_exp = job$print_exp, augmode = job$augmode))
  out <- call_sampler(C_velquor_chain_part, entry, extra = extra)
  out$days_file <- days_file_name(entry$out_prefix, k)
  e <- out$extra
  out$carry <- list(iteration = extra$first_iter + job$iter - 1L,
                    network = data.frame(coltime = e$coltime, source = e$source, group = e$group),
                    stepsd = out$stepsd, params = e$params, added = e$added, counts = e$counts,
                    n_accept = e$n_accept, context = e$context, adapted = e$adapted,
                    rng = get(".Random.seed", envir = globalenv()))
  out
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
