# The session's side of a run: it takes the run's folder, runs the chains
# of a job, each as a future of its own, collects what each became (its
# draws when it finished, or a record saying why not: `status`
# "interrupted", "lost", "abandoned" or "skipped"), settles their files
# and reads the finished ones. Every interrupt and time limit the session
# meets during a run is handled here; a chain meets its own in chain.R.
#
# This session polls the futures itself rather than waiting inside the
# future framework, and reads each result with interrupts held back, so an
# interrupt or a time limit meets it between two polls, never halfway
# through a result. Then the run stops: chains not yet started do not
# start, chains running on this machine are interrupted (they end between
# two iterations, with whole lines), and the run waits for them, so that
# no future is left behind on the plan. A chain whose R process died is
# lost; the others go on. An error of a chain stops the run the same way
# and is raised once it has stopped.

# Takes out_dir for the run and runs its chains to their end; `s` (see
# chain_state()) says what became of them.
drive_run <- function(s, job, out_dir, overwrite, settings, report) {
  chains <- length(s$runs)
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
}

# Runs the chains until each has ended, stopping them on an interrupt, a
# time limit or the error of a chain.
run_chains <- function(s, job, chains) {
  repeat {
    why <- tryCatch({
      drive_chains(s, job, chains)
      NULL
    }, interrupt = function(cond) "interrupt", error = function(e) {
      if (is_time_limit(e)) "interrupt" else e
    })
    if (is.null(why)) break
    # A launch cut short leaves its worker out of step, and its chain
    # perhaps running there.
    if (!is.null(s$launching)) {
      s$replan <- TRUE
      s$awaiting <- c(s$awaiting, s$launching)
    }
    s$launching <- NULL
    if (!is.null(s$stop)) {
      # A second interrupt while the run waits for its chains: wait no more.
      abandon_chains(s, job)
      break
    }
    stop_chains(s, job, why)
  }
  s$done <- TRUE
}

# The state of the chains of a run, shared by the functions below.
chain_state <- function(chains) {
  s <- new.env()
  s$futures <- list()
  # Chains whose futures are gone while their workers may still run them:
  # what they became comes from their result files.
  s$awaiting <- integer()
  s$runs <- lapply(seq_len(chains), function(k) list(status = "skipped", chain = k))
  s$next_chain <- 1L
  s$stop <- NULL
  s$replan <- FALSE
  s$done <- FALSE
  s
}

# What became of the chains, once run_chains() is done: the runs, and the
# error of a chain that stopped the run, if one did.
ended_chains <- function(s) {
  # A plan with a dead worker, or a worker still busy with a chain of this
  # run, is started afresh, so that the next run finds it usable.
  if (s$replan) restart_plan()
  list(runs = lapply(s$runs, count_trace_lines),
       error = if (inherits(s$stop, "error")) s$stop)
}

# The run's files settled once its chains have ended (settle_run_folder()),
# whole: an interrupt now waits until the traces have their names and the
# manifest says what became of each chain. The error of a chain that
# stopped the run is raised then.
settle_chains <- function(s, settings) {
  ran <- ended_chains(s)
  runs <- suspendInterrupts(settle_run_folder(s$folder, ran$runs, settings))
  if (!is.null(ran$error)) stop(ran$error)
  runs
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

# How long an interrupted run waits for its running chains to stop.
stop_wait_seconds <- function() test_hook("stop_wait", 10)
poll_seconds <- 0.02

drive_chains <- function(s, job, chains) {
  repeat {
    launch_chains(s, job, chains)
    collect_chains(s, job)
    if (!is.null(s$report)) s$report()
    if (length(s$futures) == 0 && length(s$awaiting) == 0 &&
        (!is.null(s$stop) || s$next_chain > chains)) return()
    if (!is.null(s$stop) && Sys.time() > s$deadline) return(abandon_chains(s, job))
    Sys.sleep(poll_seconds)
  }
}

launch_chains <- function(s, job, chains) {
  # After a lost worker no chain starts until the plan has been started
  # afresh, which waits for the chains still running.
  if (s$replan && length(s$futures) == 0 && s$next_chain <= chains && is.null(s$stop)) {
    restart_plan()
    s$replan <- FALSE
  }
  # With none of its chains running the run launches the next whatever the
  # count of free workers says: the plan then waits for a worker itself.
  # A sequential plan runs a chain as it launches it: its result is taken
  # before the next starts.
  while (is.null(s$stop) && !s$replan && s$next_chain <= chains &&
         (length(s$futures) == 0 || (!sequential_plan() && free_workers() > 0))) {
    k <- s$next_chain
    s$next_chain <- k + 1L
    # Until the chain reports, it counts as stopped with what its trace holds.
    s$runs[[k]] <- list(status = "interrupted", chain = k,
                        trace = file.path(job$folder$private, trace_name(k)))
    launch_chain(s, k, job)
  }
}

# Sending a chain to a worker takes several exchanges with it; an interrupt among them would leave the worker
# out of step with this session, and one between the launch and its record
# would leave a chain nobody waits for. Under a sequential plan, though,
# launching is running, which must stay interruptible.
launch_chain <- function(s, k, job) {
  # The worker loads the package as it starts the chain, not during the
  # launch: that keeps the launch to a few milliseconds.
  launch <- function() {
    s$launching <- k
    s$futures[[as.character(k)]] <- future::future(
      asNamespace("velquor")$run_chain(k, job), globals = list(k = k, job = job),
      packages = NULL, seed = FALSE)
    s$launching <- NULL
  }
  if (sequential_plan()) launch() else held(launch())
}

sequential_plan <- function() inherits(future::plan(), "uniprocess")

# Setting the plan in force again starts its workers afresh.
restart_plan <- function() {
  strategies <- future::plan("list")
  future::plan(strategies)
}

# Not held: it may start the plan's workers, and a process started while
# this one blocks Ctrl-C would block it too.
free_workers <- function() {
  tryCatch(future::nbrOfFreeWorkers(), error = function(e) 0L)
}

# What a poll finds is recorded before an interrupt can come in between.
collect_chains <- function(s, job) {
  for (key in names(s$futures)) held(collect_chain(s, job, key))
  for (k in s$awaiting) held(collect_awaited(s, job, k))
}

collect_awaited <- function(s, job, k) {
  value <- read_chain_result(job$folder, k)
  if (is.null(value)) return()
  s$awaiting <- setdiff(s$awaiting, k)
  record_chain(s, job, k, value)
}

# A chain's own account of what it became is what the run keeps: a chain
# that finished stays finished, one that stopped says how far it got.
record_chain <- function(s, job, k, value) {
  stop_run <- isTRUE(value$stop_run)
  value$stop_run <- NULL
  s$runs[[k]] <- value
  if ((stop_run || identical(value$status, "interrupted")) && is.null(s$stop)) {
    stop_chains(s, job, "interrupt")
  }
}

collect_chain <- function(s, job, key) {
  k <- as.integer(key)
  got <- poll_chain(s$futures[[key]])
  if (is.null(got)) return()
  s$futures[[key]] <- NULL
  if (!is.null(got$lost) && is_time_limit(got$lost)) {
    # The time limit cut the result short, perhaps before the chain had
    # ended: its result file says what it became, and its worker is out of
    # step.
    s$replan <- TRUE
    s$awaiting <- c(s$awaiting, k)
    if (is.null(s$stop)) stop_chains(s, job, "interrupt")
  } else if (!is.null(got$lost)) {
    s$runs[[k]] <- list(status = "lost", chain = k, reason = conditionMessage(got$lost),
                        trace = file.path(job$folder$private, trace_name(k)))
    s$replan <- TRUE
  } else if (!is.null(got$error) && is_time_limit(got$error)) {
    s$awaiting <- c(s$awaiting, k)
    if (is.null(s$stop)) stop_chains(s, job, "interrupt")
  } else if (!is.null(got$error)) {
    if (is.null(s$stop)) stop_chains(s, job, got$error)
  } else {
    record_chain(s, job, k, got$value)
  }
}

# NULL while the future runs; else its value, the error of its chain, or
# the error of a future whose worker is gone.
poll_chain <- function(f) {
  done <- tryCatch({
    # Test hook: stands in for a time limit that cuts the poll short.
    hook <- test_hook("before_poll")
    if (is.function(hook)) hook(f)
    future::resolved(f)
  }, error = function(e) e)
  if (inherits(done, "error")) return(list(lost = done))
  if (!done) return(NULL)
  tryCatch(list(value = future::value(f)),
           FutureError = function(e) list(lost = e),
           error = function(e) list(error = e))
}

# Runs `expr` with no interrupt or time limit coming in halfway; one that
# comes meanwhile takes effect after it. R's suspendInterrupts() holds back
# time limits, and interrupts except while R waits on a socket, where it
# lets Ctrl-C through; the signal itself is therefore blocked as well
# (src/host/signals.cpp).
held <- function(expr) {
  was <- .C(C_velquor_hold_sigint, 1L)[[1]]
  on.exit(.C(C_velquor_hold_sigint, was))
  suspendInterrupts(expr)
}

stop_chains <- function(s, job, why) {
  s$stop <- why
  s$deadline <- Sys.time() + stop_wait_seconds()
  request_stop(job$folder)
  # Every chain that has started and not ended, whether or not its launch
  # came back.
  for (pid in running_chain_pids(job$folder, seq_along(s$runs))) {
    tools::pskill(pid, tools::SIGINT)
  }
}

# Chains that did not stop in time are left to their workers: they write
# only into the run's private folder, which nothing reads.
abandon_chains <- function(s, job) {
  for (k in c(as.integer(names(s$futures)), s$awaiting)) {
    s$runs[[k]] <- list(status = "abandoned", chain = k,
                        trace = file.path(job$folder$private, trace_name(k)))
  }
  if (length(s$futures) > 0) s$replan <- TRUE
  s$futures <- list()
  s$awaiting <- integer()
}
