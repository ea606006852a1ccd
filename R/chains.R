# Chains run as futures, so the user's plan decides where.  The sampler
# holds its R process until a chain ends, so progress cannot come from
# inside a chain; it comes from here instead: this session launches the
# chains as workers come free and, while they run, counts the lines their
# trace files have grown by, one line per iteration.  That works wherever
# the chains run, as long as this session sees their folder; under a plan
# that runs chains in this session, progress moves a chain at a time.

progress_poll_seconds <- 0.25

run_chains <- function(job, chains, progress) {
  with_chain_progress(job, chains, progress, function(report) launch_chains(job, chains, report))
}

# Calls body(report) with `report()` counting the chains' new trace lines
# into a progressor, at most every progress_poll_seconds (report(TRUE) at
# once); a `report` that does nothing when progress is off.
with_chain_progress <- function(job, chains, progress, body) {
  if (!progress) return(body(function(now = FALSE) invisible()))
  files <- vapply(seq_len(chains), chain_trace_file, "", job = job)
  run <- function() {
    body(progress_reporter(files, job$iter, progressr::progressor(steps = chains * job$iter)))
  }
  if (isTRUE(progressr::handlers(global = NA))) return(run())
  progressr::with_progress(run(), handlers = progress_handlers())
}

# The user's progressr handlers if they chose any; else a bar that shows
# each chain's iterations and the time left (progressr's own default bar
# shows a percentage alone).
progress_handlers <- function() {
  if (!is.null(getOption("progressr.handlers")) || !requireNamespace("cli", quietly = TRUE)) {
    return(progressr::handlers())
  }
  list(progressr::handler_cli(format = "{cli::pb_bar} {cli::pb_percent} {cli::pb_status}"))
}

progress_reporter <- function(files, iter, tick) {
  lines <- numeric(length(files))
  read_to <- numeric(length(files))
  reported <- 0
  started <- Sys.time()
  last <- -Inf
  function(now = FALSE) {
    if (!now && as.numeric(Sys.time()) - last < progress_poll_seconds) return(invisible())
    last <<- as.numeric(Sys.time())
    for (k in seq_along(files)) {
      grown <- count_new_lines(files[k], read_to[k])
      lines[k] <<- min(lines[k] + grown$lines, iter)
      read_to[k] <<- grown$offset
    }
    done <- sum(lines)
    if (done > reported) tick(amount = done - reported, message = progress_text(lines, iter, started))
    reported <<- done
    invisible()
  }
}

launch_chains <- function(job, chains, report) {
  # Lines of an earlier run in the same folder are not this run's progress.
  unlink(vapply(seq_len(chains), chain_trace_file, "", job = job))
  futures <- list()
  values <- vector("list", chains)
  collected <- logical(chains)
  repeat {
    while (length(futures) < chains && (length(futures) == 0 || free_workers() > 0)) {
      k <- length(futures) + 1L
      futures[[k]] <- future::future(run_chain(k, job), seed = FALSE, packages = "velquor",
                                     globals = list(run_chain = run_chain, k = k, job = job))
      # A plan that ran the chain in this session has just finished it.
      report(TRUE)
    }
    report()
    # A worker is free again only once its chain's value has been collected.
    for (k in which(!collected[seq_along(futures)])) {
      if (future::resolved(futures[[k]])) {
        values[k] <- list(future::value(futures[[k]]))
        collected[k] <- TRUE
      }
    }
    if (all(collected)) break
    Sys.sleep(progress_poll_seconds)
  }
  report(TRUE)
  values
}

free_workers <- function() {
  tryCatch(future::nbrOfFreeWorkers(), error = function(e) Inf)
}

# Newlines added to a file since byte `offset`, read in bounded chunks.
count_new_lines <- function(file, offset) {
  size <- file.size(file)
  if (is.na(size) || size <= offset) return(list(lines = 0, offset = offset))
  con <- file(file, "rb")
  on.exit(close(con))
  seek(con, offset)
  lines <- 0
  left <- size - offset
  while (left > 0) {
    bytes <- readBin(con, "raw", min(left, 8e6))
    if (length(bytes) == 0) break
    lines <- lines + sum(bytes == as.raw(10L))
    left <- left - length(bytes)
  }
  list(lines = lines, offset = size - left)
}

progress_text <- function(lines, iter, started) {
  done <- sum(lines)
  total <- length(lines) * iter
  elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  left <- if (done > 0 && done < total) elapsed * (total - done) / done else NA
  sprintf("%s of %d%s", paste(lines, collapse = ", "), iter,
          if (is.na(left)) "" else paste0(", ", format_duration(left), " left"))
}

format_duration <- function(seconds) {
  if (seconds < 90) return(sprintf("%.0f s", seconds))
  if (seconds < 5400) return(sprintf("%.0f min", seconds / 60))
  sprintf("%.1f h", seconds / 3600)
}
