#' Continue a run from where its chains stopped
#'
#' Every chain of a [velquor_mcmc()] fit keeps its last state: the network
#' (colonisation days, sources, groups, which colonisations the sampler
#' added), the parameters, the tuned step sizes with the acceptances
#' counted towards the next tuning, what the exact kernel's slice updates
#' learnt in the warm-up (see [velquor_sampler()]), and the random-number
#' state.
#' `continue_mcmc(fit, iter)` (or `velquor_mcmc(fit, iter)`) runs every
#' chain `iter` iterations further from there, with the settings of the
#' run, and returns a fit that holds both parts. A chain run in two parts
#' equals one run of the total length, draw for draw, wherever the first
#' part ended.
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
  if (!inherits(fit, "velquor_fit")) stop("fit must be a velquor_fit", call. = FALSE)
  carried <- lapply(fit$chains, `[[`, "carry")
  if (any(vapply(carried, is.null, logical(1)))) {
    stop("this fit holds no chain states to continue from (a fit of read_fit(), or of an older run)",
         call. = FALSE)
  }
  iter <- check_count(iter, "iter", min = 1)
  for (k in seq_along(carried)) check_carry(carried[[k]], nrow(fit$data$patients), k)
  st <- fit$settings
  first <- carried[[1]]$iteration + 1L
  job <- c(st[c("n_aug", "augmode", "prior", "seed", "print_exp", "thin", "kernel")],
           list(data = fit$data, iter = iter, genmodel = genetic_models[[st$genetic_model]],
                stepsd = st$stepsd, quiet = isTRUE(quiet), carry = carried,
                sampler = if (is.null(st$sampler)) walk_sampler_vector() else st$sampler))
  part <- st
  part$iter <- iter
  ran <- run_job(job, length(carried), file.path(st$out_dir, sprintf("from%d", first)),
                 overwrite, part, progress = isTRUE(progress))
  runs <- ran$runs
  if (length(runs) < length(carried)) {
    stop("the continued run was interrupted; the fit is as it was", call. = FALSE)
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
  extra <- list(kernel = as.integer(identical(job$kernel, "exact")),
                first_iter = first_iteration(job, k),
                params = if (is.null(carry)) double(6) else carry$params,
                added = if (is.null(carry)) integer(n) else carry$added,
                counts = if (is.null(carry)) integer(4) else carry$counts,
                n_accept = if (is.null(carry)) integer(4) else carry$n_accept,
                context = if (is.null(carry)) integer(2) else carry$context,
                sampler = job$sampler,
                adapted = if (is.null(carry$adapted)) no_adaptation() else carry$adapted)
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

# The native part trusts the lengths of what it carries on; a fit's chain
# states are checked before they reach it.
check_carry <- function(carry, n, k) {
  sizes <- list(params = 6, added = n, counts = 4, n_accept = 4, context = 2, stepsd = 4,
                rng = 626)
  if (!is.null(carry$adapted)) sizes$adapted <- 5
  for (name in names(sizes)) {
    v <- carry[[name]]
    if (!is.numeric(v) || length(v) != sizes[[name]] || anyNA(v)) {
      input_error(sprintf("chain %d: its state to continue from is damaged (%s)", k, name))
    }
  }
  net <- carry$network
  if (!is.data.frame(net) || nrow(net) != n || !all(c("coltime", "source", "group") %in% names(net)) ||
      !is.numeric(carry$iteration) || length(carry$iteration) != 1) {
    stop(sprintf("chain %d: its state to continue from is damaged (network)", k), call. = FALSE)
  }
  # The sampler picks added colonisations by their count: the counts must
  # be those of the network.
  own <- net$source == seq_len(n)
  recount <- c(sum(own), sum(net$coltime > 0 & !own), sum(carry$added))
  if (!all(carry$added %in% 0:1) || any(carry$counts[c(1, 2, 4)] != recount)) {
    stop(sprintf("chain %d: its state to continue from is damaged (counts)", k), call. = FALSE)
  }
}
