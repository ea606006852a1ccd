# Progress of a run. The sampler holds its R process until a chain ends,
# so progress cannot come from inside a chain; it comes from the session
# that drives the chains instead: while they run, it counts the lines
# their trace files have grown by, one line per iteration. That works
# wherever the chains run, as long as this session sees their folder;
# under a plan that runs chains in this session, progress moves a chain at
# a time.

progress_poll_seconds <- 0.25

# Calls body(report), where report() counts the new lines of the files
# that `traces()` names into a progressor, at most every
# progress_poll_seconds (report(TRUE) at once); with progress off, a
# report() that does nothing.
with_chain_progress <- function(traces, iter, chains, progress, body) {
  if (!progress) return(body(function(now = FALSE) invisible()))
  run <- function() {
    body(progress_reporter(traces, iter, progressr::progressor(steps = chains * iter)))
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

progress_reporter <- function(traces, iter, tick) {
  lines <- NULL
  read_to <- NULL
  reported <- 0
  started <- Sys.time()
  last <- -Inf
  function(now = FALSE) {
    if (!now && as.numeric(Sys.time()) - last < progress_poll_seconds) return(invisible())
    last <<- as.numeric(Sys.time())
    files <- traces()
    if (length(files) == 0) return(invisible())
    if (is.null(lines)) lines <<- read_to <<- numeric(length(files))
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
