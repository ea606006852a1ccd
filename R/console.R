# The sampler's console text, as a chain hands it on. A chain's diagnostic
# lines are counted, not printed (diagnostics.R), but its reports still grow
# with the iterations, and a long run's console can be more than R holds in
# one vector or than anybody reads. A chain therefore writes its console to
# a file (a text connection would grow one line at a time, quadratic in the
# lines) and keeps both ends.
console_keep <- 10000L

# Runs `f()` with the console going to a file. Returns f's value (or the
# error it raised, as `error`) and the first and last `keep` console lines,
# with one line saying how many were left out.
with_console_file <- function(f, keep = console_keep) {
  log <- tempfile("velquor-console-")
  on.exit(unlink(log))
  error <- NULL
  value <- NULL
  utils::capture.output(file = log, value <- tryCatch(f(), error = function(e) {
    error <<- e
    NULL
  }))
  list(value = value, error = error, console = read_console_ends(log, keep))
}

read_console_ends <- function(file, keep) {
  con <- file(file, "r")
  on.exit(close(con))
  first <- readLines(con, n = keep, warn = FALSE)
  last <- character()
  left_out <- 0
  repeat {
    chunk <- readLines(con, n = keep, warn = FALSE)
    if (length(chunk) == 0) break
    last <- c(last, chunk)
    extra <- length(last) - keep
    if (extra > 0) {
      left_out <- left_out + extra
      last <- last[-seq_len(extra)]
    }
  }
  if (left_out == 0) return(c(first, last))
  c(first, sprintf("[velquor: %.0f console lines left out]", left_out), last)
}
