# Trace and days files in the sampler's own format, from which tests build
# fits without running a chain.

# Writes a trace in the sampler's own format.
write_trace <- function(file, draws, sources, groups) {
  par <- matrix(sprintf("%.8f", draws[, 1:6]), nrow(draws))
  cnt <- matrix(sprintf("%d", as.integer(draws[, 7:9])), nrow(draws))
  ll <- sprintf("%.6f", draws[, 10])
  fields <- cbind(par, cnt, ll, matrix(sprintf("%d", sources), nrow(draws)),
                  matrix(sprintf("%d", groups), nrow(draws)))
  writeLines(apply(fields, 1, paste, collapse = "\t"), file)
  invisible(file)
}

# Writes a days file in the sampler's own format.
write_days <- function(file, days) {
  fields <- matrix(sprintf("%d", as.integer(days)), nrow(days))
  writeLines(if (ncol(days) == 0) rep("", nrow(days)) else apply(fields, 1, paste, collapse = "\t"),
             file)
  invisible(file)
}
