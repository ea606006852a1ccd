# A chain's life, in the R process that runs it (a worker, or this session
# under a plan that runs chains here). run_chain() is all of it: the chain
# says where it runs, starts its random numbers from its seed or from where
# its last part stopped, runs one part through the native entry, and leaves
# what it became in its value and in a result file beside its trace. A
# fresh chain and a continued one live the same life; a fresh chain carries
# nothing.
#
# Interrupts and time limits are met here and nowhere else in a chain.
# Its R code runs with them held back (sampling_held()), so what the chain
# became is always recorded whole; inside the sampler they still stop it
# between two iterations, with whole lines, and the part hands that back
# as its value, not as a condition: the chain is then "interrupted". One
# held back meanwhile takes effect once the chain has recorded itself, in
# run_chain()'s handler, the chain's only one: it never reaches the
# worker's own loop, which would then hand back no result at all, and
# under a plan that runs chains in the session it stops the chains after
# this one. Either way the chain leaves the run's stop marker, so that
# chains still to come do not start.

run_chain <- function(k, job) {
  folder <- job$folder
  life <- new.env()
  unless_stopped({
    sampling_held(live_chain(k, job, life))
    # The run may have sent its interrupt just as this chain ended.
    if (file.exists(stop_marker(folder))) Sys.sleep(0.25)
  }, function() {
    request_stop(folder)
    life$stop_run <- TRUE
  })
  if (is.null(life$value)) {
    life$value <- list(status = "interrupted", chain = k, iterations = NA_integer_,
                       trace = file.path(folder$private, trace_name(k)))
  }
  c(life$value, if (isTRUE(life$stop_run)) list(stop_run = TRUE))
}

# What became of chain k, left in `life` and in its result file; the
# chain's process file goes only once both are there.
live_chain <- function(k, job, life) {
  folder <- job$folder
  # A worker on another machine may not see this session's folders; it
  # then writes its own and hands on the draws themselves.
  shared <- dir.exists(folder$private)
  if (!shared) dir.create(folder$private, recursive = TRUE, showWarnings = FALSE)
  write_chain_pid(folder, k)
  on.exit(unlink(chain_pid_file(folder, k)))
  # After an interrupt the chains still to come are not started.
  life$value <- if (file.exists(stop_marker(folder))) {
    list(status = "skipped", chain = k)
  } else {
    sample_chain(k, job, read = !shared)
  }
  write_chain_result(folder, k, life$value)
}

# Runs `expr` with R's interrupts and time limits held back, except inside
# the sampler, which still stops at them between two iterations.
sampling_held <- function(expr) {
  suspendInterrupts({
    was <- .C(C_velquor_see_held_interrupts, 1L)[[1]]
    tryCatch(expr, finally = .C(C_velquor_see_held_interrupts, was))
  })
}

# Runs the chain's part with the caller's generator put back afterwards and
# its console captured: the chain's record, finished or interrupted. The
# draws are read from the trace here only when `read`; otherwise the
# session reads them, and the result it waits for stays small.
sample_chain <- function(k, job, read) {
  saved <- save_rng()
  on.exit(restore_rng(saved))
  start_chain_rng(job, k)
  captured <- with_console_file(function() {
    out <- chain_part(job, k)
    if (inherits(out, "velquor_interrupt")) {
      request_stop(job$folder)
      return(out)
    }
    # Test hook: what happens as the sampler ends.
    hook <- test_hook("after_sampler")
    if (is.function(hook)) hook(k)
    out
  })
  out <- captured$value
  console <- NULL
  if (job$quiet) console <- captured$console else writeLines(captured$console)
  if (!is.null(captured$error)) stop(captured$error)
  if (inherits(out, "velquor_interrupt")) {
    return(list(status = "interrupted", chain = k, iterations = out$iterations,
                trace = out$trace, condition = out))
  }
  finished <- list(trace = out$trace, days_file = out$days_file,
                   stepsd = stats::setNames(out$stepsd, walk_parameters),
                   seed = job$seed + k - 1L, console = console, carry = out$carry,
                   diagnostics = out$diagnostics,
                   first_iteration = first_iteration(job, k))
  if (read) read_chain(finished, job) else finished
}

# The iteration a part of chain k starts at: 1, or the one after its
# carried state.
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

# One part of chain k through the native entry, from the chain's start or
# from its carried state; with the chain's state at its end as `carry`, or
# the interrupt condition of a part the sampler stopped.
chain_part <- function(job, k) {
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
  out <- call_sampler(C_velquor_chain_part, entry, extra = extra, interrupt_value = TRUE)
  if (inherits(out, "velquor_interrupt")) return(out)
  out$days_file <- days_file_name(entry$out_prefix, k)
  e <- out$extra
  out$carry <- list(iteration = extra$first_iter + job$iter - 1L,
                    network = data.frame(coltime = e$coltime, source = e$source, group = e$group),
                    stepsd = out$stepsd, params = e$params, added = e$added, counts = e$counts,
                    n_accept = e$n_accept, context = e$context, adapted = e$adapted,
                    rng = get(".Random.seed", envir = globalenv()))
  out
}

# A finished chain with its draws and days.
read_chain <- function(r, job) {
  if (!is.null(r$status) || !is.null(r$draws)) return(r)
  tr <- read_chain_files(r$trace, r$days_file, job$data)
  tr$iteration <- tr$iteration + r$first_iteration - 1L
  c(tr, r)
}

# A chain continued: its earlier parts, then the new one.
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
