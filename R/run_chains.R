# Runs the chains of a job, each as a future of its own, and collects what
# each became: its draws when it finished, or a record saying why not
# (`status` "interrupted", "lost", "abandoned" or "skipped").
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
  file.create(stop_marker(job$folder))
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

# Evaluates `expr`; an interrupt or a time limit calls `stopped()` instead.
unless_stopped <- function(expr, stopped) {
  tryCatch(expr, interrupt = function(cond) stopped(),
           error = function(e) if (is_time_limit(e)) stopped() else stop(e))
}

# setTimeLimit() ends a wait with an error, not an interrupt; R checks the
# limit even while it waits on a socket, so the future framework may hand
# it on inside an error of its own.
is_time_limit <- function(e) {
  limits <- gettext(c("reached elapsed time limit", "reached CPU time limit",
                      "reached session elapsed time limit", "reached session CPU time limit"),
                    domain = "R")
  any(vapply(limits, grepl, logical(1), x = conditionMessage(e), fixed = TRUE))
}

# A chain that did not finish is reported with the whole lines its trace
# holds: the iterations it had finished. Its trace and days file are
# first cut to the iterations both hold (a killed chain's files reach the
# disk a buffer at a time, each its own way); an abandoned chain may still
# be writing, and is left alone.
count_trace_lines <- function(r) {
  if (is.null(r$status) || identical(r$status, "skipped")) return(r)
  if (!identical(r$status, "abandoned")) match_chain_files(r)
  if (is.null(r$iterations) || is.na(r$iterations)) {
    r$iterations <- if (!is.null(r$trace) && file.exists(r$trace)) {
      as.integer(count_whole_lines(r$trace)$lines)
    } else 0L
  }
  r
}

match_chain_files <- function(r) {
  if (is.null(r$trace) || is.null(r$chain) || !file.exists(r$trace)) return(invisible())
  days <- file.path(dirname(r$trace), days_name(r$chain))
  if (!file.exists(days)) return(invisible())
  lines <- min(count_whole_lines(r$trace)$lines, count_whole_lines(days)$lines)
  for (f in c(r$trace, days)) .Call(C_velquor_cut_lines, f, lines)
  invisible()
}
