# The two ways into a run: velquor_mcmc() starts its chains, continue_mcmc()
# carries a fit's chains on. Each checks its arguments (run_settings.R) and
# hands one job to run_mcmc(), the run; a chain's life is in chain.R, the
# session's side of the run in run_chains.R, its files in run_files.R.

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
#'   default) is a tenth of `iter` (at least 1,000, at most half) and 1,
#'   see [burnin_thin]. The fit holds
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
  burnin <- check_count(if (is.null(burnin)) default_burnin(iter) else burnin, "burnin")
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
  check_flag(overwrite, "overwrite")
  ran <- run_mcmc(job, chains, out_dir, overwrite, settings, progress)
  with_diagnostics(new_velquor_fit(ran$runs, data, start, settings = ran$settings))
}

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
#' default burn-in of the extended fit is that of a run of its length (see
#' [burnin_thin]).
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
  carried <- check_continued_fit(fit)
  iter <- check_count(iter, "iter", min = 1)
  quiet <- check_flag(quiet, "quiet")
  progress <- check_flag(progress, "progress")
  st <- check_continued_settings(fit$settings)
  first <- check_carried(carried, fit$data, st, iter)
  job <- c(st[c("n_aug", "augmode", "prior", "seed", "print_exp", "thin", "kernel")],
           list(data = fit$data, iter = iter, genmodel = genetic_models[[st$genetic_model]],
                stepsd = st$stepsd, quiet = quiet, carry = carried, sampler = st$sampler))
  part <- st
  part$iter <- iter
  check_flag(overwrite, "overwrite")
  ran <- run_mcmc(job, length(carried), file.path(st$out_dir, sprintf("from%d", first)),
                  overwrite, part, progress)
  if (length(ran$runs) < length(carried)) {
    input_error("the continued run was interrupted; the fit is as it was")
  }
  settings <- st
  settings$iter <- carried[[1]]$iteration + iter
  settings$burnin <- default_burnin(settings$iter)
  with_diagnostics(new_velquor_fit(Map(join_parts, fit$chains, ran$runs), fit$data, fit$start,
                                   settings = settings))
}

# The run: the chains of `job` in out_dir, which it takes whole or not at
# all (drive_run()), their files settled, the finished chains read. The
# finished chains with their draws (a warning says what became of the
# others), and the settings with the folder.
run_mcmc <- function(job, chains, out_dir, overwrite, settings, progress) {
  s <- chain_state(chains)
  with_chain_progress(function() chain_traces(s$folder, chains), job$iter, chains, progress,
                      function(report) drive_run(s, job, out_dir, overwrite, settings, report))
  job$folder <- s$folder
  settings$out_dir <- s$folder$out_dir
  runs <- settle_chains(s, settings)
  list(runs = keep_finished(read_chains(runs, job), chains), settings = settings)
}
