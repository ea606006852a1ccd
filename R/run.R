#' Sample the transmission network of a ward study
#'
#' Runs `chains` Markov chains of the sampler on a [ward_data()] study and
#' reads their traces back. Each chain runs in an R process of its own
#' through the future framework, so the user's [future::plan()] decides
#' where they run: `plan(sequential)` one after another in this session,
#' `plan(multisession)` in parallel on this machine, or a cluster or batch
#' scheduler through the corresponding future backends.
#'
#' Chain `k` starts from `set.seed(seed + k - 1)` under R's default
#' generator (Mersenne-Twister, Inversion, Rejection), so it is reproducible
#' on its own and equals chain 1 of a run with seed `seed + k - 1`, whatever
#' the plan. The random-number state of the calling session is left as it
#' was.
#'
#' @param data A [ward_data()] object. A fit is refused (an error of class
#'   `velquor_fit_error`): its chains go on with [continue_mcmc()].
#' @param iter Number of iterations per chain.
#' @param n_aug Augmentation steps per iteration (proposed changes of the
#'   network). Defaults to the number of patients.
#' @param genetic_model How the genetic distances enter the model: `"IS"`
#'   (importations may share a strain: groups of importations, sequences
#'   alike within a group), `"TD"` (every importation founds its own group;
#'   a patient's own sequences closer than those of patients linked by
#'   transmission) or `"none"` (no genetic term, for a study without
#'   sequences). The default, `"IS"`, is a fixed choice, the first of the
#'   list; nothing in the data chooses it. Which model fits a ward is a
#'   question of evidence: fit both and compare them before relying on
#'   either; see the section Genetic model of [ward_data()].
#' @param augmode 0: the network stays at its start (parameters only); 1:
#'   existing colonisations are moved; 2: colonisations are also added and
#'   removed (with the reference kernel not under `"IS"`, where mode 2 acts
#'   as mode 1).
#' @param prior Named prior hyperparameters, see [velquor_prior()]; names
#'   not given keep their defaults.
#' @param stepsd Named starting random-walk step sizes, see
#'   [velquor_stepsd()]; they are tuned every 1000 iterations. Used by the
#'   reference kernel, and by the exact kernel only with
#'   `sampler = velquor_sampler("walk")`.
#' @param sampler How the exact kernel updates the rates, see
#'   [velquor_sampler()]: by default slice updates whose widths adapt in the
#'   first 1000 iterations (or the burn-in, if shorter). The reference kernel
#'   always uses its random walks.
#' @param chains Number of chains.
#' @param seed Seed of chain 1; chain `k` uses `seed + k - 1`.
#' @param out_dir Folder of the trace files, created if needed and kept.
#'   Chains write into a private folder of the run there; when the run ends
#'   the trace of chain `k` becomes `WGS_mcmck.txt` in `out_dir`, and the
#'   manifest `velquor-run.dcf` names the run, the seed of each chain and
#'   what became of it.
#' @param print_exp Console period exponent: a dot every `10^print_exp`
#'   iterations and a report every `10^(print_exp + 1)`. By default between
#'   one and nine reports come per run.
#' @param burnin,thin The fit's own burn-in and thinning, which its
#'   summaries, answers and plots use unless given theirs; `NULL` (the
#'   default) is half of `iter` and 1, see [burnin_thin]. The fit holds
#'   every iteration.
#' @param start Starting network, see [check_start()]; by default
#'   [default_start()]. It sets where the chains begin, not what they
#'   sample: the exact kernel may remove any colonisation of a patient with
#'   no positive result, the start's as well as its own additions (the
#'   reference kernel removes only what it added).
#' @param kernel The augmentation kernel. `"exact"` (the default) samples
#'   the posterior of the model under every genetic model: its augmentation
#'   steps are reversible with respect to it (see [network_mcmc_exact()]); it
#'   needs a valid start, which the default start is. `"reference"` is the
#'   model's established sampler, kept draw for draw as published results
#'   were made with it; its intervals are not calibrated: in simulation-based
#'   calibration on 300 wards per genetic model its 95\% intervals covered
#'   the true transmission rate `beta` in 43\% of TD and 59\% of IS wards
#'   (the exact kernel's in 96\% and 93\%; `bench/kernel_sbc.R`).
#' @param quiet If `TRUE`, the sampler's console text is kept in the fit
#'   (`fit$chains[[k]]$console`) instead of printed. Either way a chain
#'   hands on at most its first and last 10,000 console lines, with a line
#'   saying how many were left out between them. Diagnostic lines of the
#'   sampler (such as "Extreme distance: ..." for sequences more than 10,000
#'   apart) are not printed but counted, see the value's `diagnostics`.
#' @param overwrite If `FALSE`, a folder that holds the traces of an earlier
#'   run, or is in use by a run going on, is refused; `TRUE` replaces them.
#' @param progress Report progress (iterations done per chain and the time
#'   left) through the progressr framework; by default unless `quiet`. See
#'   the Progress section.
#' @section Progress:
#' Progress is signalled with progressr, so the user's
#' [progressr::handlers()] decide how it shows (unless the user chose
#' handlers, a bar with each chain's iterations and the time left), and
#' progressr's option `progressr.enable` whether it shows outside
#' interactive sessions.
#' It is counted from the chains' trace files, so it works under every
#' future plan whose workers write to a folder this session sees: under
#' `plan(multisession)`, `plan(multicore)` or a batch scheduler it moves as
#' the chains run; under a plan that runs the chains in this session
#' (`plan(sequential)`) it moves a chain at a time.
#' @section Batch schedulers:
#' With the future.batchtools package every chain becomes a job of a batch
#' scheduler. The trace folder `out_dir` must be on a file system that both
#' the jobs and this session see. For Slurm:
#' ```
#' future::plan(future.batchtools::batchtools_slurm,
#'              template = system.file("templates", "slurm.tmpl",
#'                                     package = "future.batchtools"),
#'              resources = list(time = "02:00:00", mem = "4G"))
#' fit <- velquor_mcmc(study, iter = 20000, chains = 4,
#'                     out_dir = "/shared/project/velquor-traces")
#' ```
#' What the job script and the session need:
#' * The entries of `resources` all go on one `#SBATCH` line of the job
#'   script, as `--name=value` options (`time`, `mem`, `partition`, ...),
#'   after the template's own `--time=00:05:00`: give `time`, or jobs are
#'   cut off after five minutes.
#' * The job's `Rscript` must find velquor and its dependencies: when they
#'   are installed in a library of your own, copy the template and set the
#'   library path in it (for example `export R_LIBS_USER=/shared/R/library`
#'   before the `Rscript` line), with any `module load` your site needs.
#' * `USER` must be set in this session's environment: batchtools asks
#'   Slurm for the jobs' states with `squeue --user=$USER`, which lists
#'   nothing when it is unset, so running jobs look lost. A chain declared
#'   lost never writes under its final name: `out_dir` gets a copy of the
#'   whole lines its trace held at that moment (the number the manifest
#'   gives), and a job that is in fact still running goes on writing in
#'   the run's private folder (`.velquor-run-<token>` in `out_dir`), where
#'   nothing reads it.
#' * future.batchtools keeps each job's script, log and result in a
#'   registry under `.future/` in the session's working folder; it is left
#'   behind after the run (and holds the logs of failed jobs): delete it
#'   when it is no longer needed.
#' @section Interrupts:
#' A run interrupted by the user (or by [setTimeLimit()]), under any plan,
#' keeps the chains that had finished: the fit holds them, with a warning
#' that names each interrupted chain and the iterations its trace file
#' holds. Chains not yet started are not run; chains running on this
#' machine are interrupted and the run waits (up to 10 seconds, or the
#' option `velquor.stop_wait`) for them to stop, so the plan is free for the
#' next run. A chain that does not stop (one on another machine, say) is
#' left to write its trace in the run's private folder, where nothing reads
#' it, and the plan's workers are started afresh. With no finished chain, the
#' interrupt condition (class `velquor_interrupt`, see [network_mcmc()])
#' reaches the caller, its field `chains` saying what became of each.
#'
#' A chain whose R process dies (a killed worker) is lost and the others go
#' on: the fit holds those that finished, with a warning naming the lost
#' chain and the whole lines its trace holds. The plan's workers are then
#' started afresh. Traces are only ever read back from whole lines (see
#' [read_trace()]).
#' @return An object of class `velquor_fit`: a list with `chains` (one list
#'   per chain with its draws, sources, groups and colonisation days for
#'   every iteration, held compactly and read through the fit's answers,
#'   the `trace` and `days_file` files and the tuned `stepsd`), the `data`,
#'   the `start`, the `settings` (with the default `burnin` and `thin`) and
#'   `diagnostics`: a data frame (`chain`, `message`, `count`) with each
#'   distinct diagnostic line of the sampler and how often each chain
#'   reported it (a chain continued by [continue_mcmc()] sums its parts).
#'   When there are any, one warning of class `velquor_diagnostics_warning`
#'   names them. Each chain keeps the first hundred distinct lines with their
#'   own counts; further lines are counted per form ("further lines like").
#'   Each chain also writes a days file beside its trace (`WGS_daysk.txt`,
#'   see [read_days()]): every patient's colonisation day per iteration.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 200, n_aug = 20,
#'                     chains = 2, seed = 1, quiet = TRUE)
#' fit
#' @importFrom future plan
#' @export
velquor_mcmc <- function(data, iter = 10000, n_aug = NULL,
                         genetic_model = c("IS", "TD", "none"), augmode = 2,
                         prior = velquor_prior(), stepsd = velquor_stepsd(),
                         sampler = velquor_sampler(), chains = 4, seed = 1,
                         out_dir = tempfile("velquor-"),
                         print_exp = NULL, burnin = NULL, thin = NULL, start = NULL,
                         kernel = c("exact", "reference"), quiet = FALSE,
                         overwrite = FALSE, progress = !quiet) {
  if (inherits(data, "velquor_fit")) {
    fit_abort("data is a velquor_fit: continue its chains with continue_mcmc(fit, iter)")
  }
  if (!inherits(data, "ward_data")) input_error("data must be a ward_data object")
  iter <- check_count(iter, "iter", min = 1)
  chains <- check_count(chains, "chains", min = 1, max = 10000)
  genetic_model <- arg_choice(genetic_model, c("IS", "TD", "none"), "genetic_model")
  kernel <- arg_choice(kernel, c("exact", "reference"), "kernel")
  burnin <- check_count(if (is.null(burnin)) iter %/% 2 else burnin, "burnin")
  if (burnin >= iter) input_error("burnin must be smaller than iter")
  out_dir <- check_path(out_dir, "out_dir")
  quiet <- check_flag(quiet, "quiet")
  progress <- check_flag(progress, "progress")
  run <- check_run_settings(list(
    n_aug = if (is.null(n_aug)) nrow(data$patients) else n_aug, augmode = augmode,
    seed = seed, thin = if (is.null(thin)) 1L else thin, chains = chains,
    print_exp = if (is.null(print_exp)) max(0, floor(log10(iter)) - 1) else print_exp))
  sampler <- sampler_vector(sampler, min(burnin, default_warmup))
  if (is.matrix(sampler) && ncol(sampler) != chains) {
    input_error(sprintf("sampler must be one velquor_sampler() or a list of %d, one per chain, not %d",
                        chains, ncol(sampler)))
  }
  start <- if (is.null(start)) default_start(data) else
    check_start(data, start, if (kernel == "exact") genetic_model)
  job <- list(data = data, start = native_start(start, data), iter = iter, n_aug = run$n_aug,
              genmodel = genetic_models[[genetic_model]], augmode = run$augmode,
              prior = complete_named(prior, velquor_prior(), "prior"),
              stepsd = complete_named(stepsd, velquor_stepsd(), "stepsd"),
              sampler = sampler, seed = run$seed, print_exp = run$print_exp, burnin = burnin,
              thin = run$thin, kernel = kernel, quiet = quiet)
  settings <- c(job[setdiff(names(job), c("data", "start", "genmodel", "quiet"))],
                list(genetic_model = genetic_model))
  ran <- run_job(job, chains, out_dir, overwrite, settings, progress = progress)
  with_diagnostics(new_velquor_fit(ran$runs, data, start, settings = ran$settings))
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

# Runs the chains of a job in out_dir, which it takes whole or not at all.
# The finished chains with their draws (a warning says what became of the
# others), and the settings with the folder.
run_job <- function(job, chains, out_dir, overwrite, settings, progress) {
  check_flag(overwrite, "overwrite")
  s <- chain_state(chains)
  traces <- function() {
    if (is.null(s$folder)) character() else file.path(s$folder$private, trace_name(seq_len(chains)))
  }
  with_chain_progress(traces, job$iter, chains, progress, function(report) {
    s$report <- report
    # An interrupt that comes before the chains' own handling of it begins
    # stops the run just the same; the folder is taken whole or not at all.
    unless_stopped({
      held(s$folder <- claim_run_folder(out_dir, overwrite, chains, settings))
      job$folder <- s$folder
      run_chains(s, job, chains)
    }, function() NULL)
    if (is.null(s$folder)) stop(interrupt_condition(list()))
    job$folder <- s$folder
    if (!s$done) {
      if (is.null(s$stop)) stop_chains(s, job, "interrupt")
      run_chains(s, job, chains)
    }
    report(TRUE)
  })
  job$folder <- s$folder
  ran <- ended_chains(s)
  settings$out_dir <- job$folder$out_dir
  # Settled whole: an interrupt now waits until the traces have their names
  # and the manifest says what became of each chain.
  runs <- suspendInterrupts(settle_run_folder(job$folder, ran$runs, settings))
  if (!is.null(ran$error)) stop(ran$error)
  list(runs = keep_finished(read_chains(runs, job), chains), settings = settings)
}

# The draws of the finished chains. An interrupt while they are read
# leaves the chains not yet read as stopped, with all their lines.
read_chains <- function(runs, job) {
  unless_stopped(for (k in seq_along(runs)) runs[[k]] <- read_chain(runs[[k]], job),
                 function() NULL)
  suspendInterrupts({
    for (k in seq_along(runs)) {
      if (is.null(runs[[k]]$status) && is.null(runs[[k]]$draws)) {
        runs[[k]] <- list(status = "interrupted", chain = k, trace = runs[[k]]$trace,
                          iterations = as.integer(count_whole_lines(runs[[k]]$trace)$lines))
      }
    }
  })
  runs
}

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
#' `gamma * tpar < 1`. The prior of the rates is the product of the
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

# One chain. It sets its own seed, so it gives the same draws in any R
# process, and it restores the caller's generator, so a sequential plan
# leaves the session's random numbers untouched. The chain's R code runs
# with interrupts held back, the sampler alone stopping at one (or at a
# time limit) between two iterations, so what the chain became is always
# recorded whole: in the value, and in a result file beside its trace for a
# session that could not read the value. An interrupt that comes as the
# chain ends takes effect after that; it never reaches the worker's own
# loop, which would then hand back no result at all, and under a plan that
# runs chains in the session it stops the chains after this one.
run_chain <- function(k, job) {
  folder <- job$folder
  outcome <- new.env()
  stopped <- function() {
    file.create(stop_marker(folder))
    outcome$stop_run <- TRUE
  }
  tryCatch({
    sampling_held(chain_outcome(k, job, outcome))
    # The run may have sent its interrupt just as this chain ended.
    if (file.exists(stop_marker(folder))) Sys.sleep(0.25)
  }, interrupt = function(cond) stopped(),
  error = function(e) if (is_time_limit(e)) stopped() else stop(e))
  if (is.null(outcome$value)) {
    outcome$value <- list(status = "interrupted", chain = k, iterations = NA_integer_,
                          trace = file.path(folder$private, trace_name(k)))
  }
  c(outcome$value, if (isTRUE(outcome$stop_run)) list(stop_run = TRUE))
}

# What became of chain k, left in `outcome` and in its result file; the
# chain's process file goes only once both are there.
chain_outcome <- function(k, job, outcome) {
  folder <- job$folder
  # A worker on another machine may not see this session's folders; it
  # then writes its own and hands on the draws themselves.
  shared <- dir.exists(folder$private)
  if (!shared) dir.create(folder$private, recursive = TRUE, showWarnings = FALSE)
  write_chain_pid(folder, k)
  on.exit(unlink(chain_pid_file(folder, k)))
  # After an interrupt the chains still to come are not started.
  if (file.exists(stop_marker(folder))) {
    outcome$value <- list(status = "skipped", chain = k)
  } else {
    sample_chain(k, job, outcome, read = !shared)
  }
  write_chain_result(folder, k, outcome$value)
}

# Runs `expr` with R's interrupts and time limits held back, except inside
# the sampler, which still stops at them between two iterations.
sampling_held <- function(expr) {
  suspendInterrupts({
    was <- .C(C_velquor_see_held_interrupts, 1L)[[1]]
    tryCatch(expr, finally = .C(C_velquor_see_held_interrupts, was))
  })
}

# Runs the sampler and leaves the chain's result in `outcome`. The draws
# are read from the trace here only when `read`; otherwise the session
# reads them, and the result it waits for stays small.
sample_chain <- function(k, job, outcome, read) {
  saved <- save_rng()
  on.exit(restore_rng(saved))
  start_chain_rng(job, k)
  run <- function() {
    out <- run_chain_part(job, k)
    # Test hook: what happens as the sampler ends.
    hook <- test_hook("after_sampler")
    if (is.function(hook)) hook(k)
    out
  }
  guarded <- function() {
    tryCatch(run(), velquor_interrupt = function(cond) {
      file.create(stop_marker(job$folder))
      cond
    })
  }
  captured <- with_console_file(guarded)
  out <- captured$value
  console <- NULL
  if (job$quiet) console <- captured$console else writeLines(captured$console)
  if (!is.null(captured$error)) stop(captured$error)
  outcome$value <- if (inherits(out, "velquor_interrupt")) {
    list(status = "interrupted", chain = k, iterations = out$iterations,
         trace = out$trace, condition = out)
  } else {
    finished <- list(trace = out$trace, days_file = out$days_file,
                     stepsd = stats::setNames(out$stepsd, walk_parameters),
                     seed = job$seed + k - 1L, console = console, carry = out$carry,
                     diagnostics = out$diagnostics,
                     first_iteration = first_iteration(job, k))
    if (read) read_chain(finished, job) else finished
  }
}

# A finished chain with its draws and days.
read_chain <- function(r, job) {
  if (!is.null(r$status) || !is.null(r$draws)) return(r)
  tr <- read_chain_files(r$trace, r$days_file, job$data)
  tr$iteration <- tr$iteration + r$first_iteration - 1L
  c(tr, r)
}

# The chains of a run that finished; a warning says what became of the
# others, and with no finished chain the interrupt goes on to the caller.
keep_finished <- function(runs, chains) {
  done <- vapply(runs, function(r) is.null(r$status), logical(1))
  if (all(done)) return(runs)
  ended <- Filter(function(r) !is.null(r$status) && r$status != "skipped", runs)
  if (!any(done)) stop(interrupt_condition(ended))
  detail <- vapply(ended, chain_fate, "")
  warning(sprintf("run interrupted: kept the %d finished chain%s of %d%s", sum(done),
                  if (sum(done) == 1) "" else "s", chains,
                  if (length(detail)) paste0("; ", paste(detail, collapse = "; ")) else ""),
          call. = FALSE)
  runs[done]
}

# The interrupt of a run with no finished chain; `chains` says what became
# of those that started.
interrupt_condition <- function(ended) {
  message <- "velquor: interrupted before any chain finished"
  if (length(ended) > 0) {
    message <- paste0(message, "; ", paste(vapply(ended, chain_fate, ""), collapse = "; "))
  }
  first <- if (length(ended) > 0) ended[[1]] else list(iterations = 0L, trace = NA_character_)
  velquor_interrupt(message, iterations = first$iterations, trace = first$trace,
                    stepsd = first$condition$stepsd, chains = ended)
}

chain_fate <- function(r) {
  if (r$status != "abandoned" && (is.null(r$trace) || !file.exists(r$trace))) {
    return(sprintf("chain %d stopped before its first iteration", r$chain))
  }
  lines <- sprintf("%d iteration%s", r$iterations, if (identical(r$iterations, 1L)) "" else "s")
  switch(r$status,
         interrupted = sprintf("chain %d stopped after %s (%s)", r$chain, lines, r$trace),
         lost = sprintf("chain %d was lost after %s (%s), its R process gone: %s",
                        r$chain, lines, r$trace, sub("(\\.|:) .*$", "", r$reason)),
         abandoned = sprintf("chain %d did not stop within %g seconds; %s held %s and may still grow",
                             r$chain, stop_wait_seconds(), r$trace, lines))
}

save_rng <- function() {
  list(kind = RNGkind(),
       seed = get0(".Random.seed", envir = globalenv(), inherits = FALSE))
}

restore_rng <- function(saved) {
  suppressWarnings(RNGkind(saved$kind[1], saved$kind[2], saved$kind[3]))
  if (is.null(saved$seed)) {
    if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
  } else {
    assign(".Random.seed", saved$seed, envir = globalenv())
  }
}
