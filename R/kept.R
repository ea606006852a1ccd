# A fit holds every iteration of its chains; the burn-in and thinning of
# the run (or of read_fit()) are only the defaults of what the summaries,
# answers and plots use, and each of them takes its own.

kept_rows <- function(fit, burnin = NULL, thin = NULL) {
  check_fit(fit)
  iteration <- fit$chains[[1]]$iteration
  # A fit's own defaults may be unknown (NA); what the caller gives is checked.
  if (is.null(burnin)) burnin <- known_or(fit$settings$burnin, 0L)
  if (is.null(thin)) thin <- known_or(fit$settings$thin, 1L)
  burnin <- check_count(burnin, "burnin")
  thin <- check_count(thin, "thin", min = 1)
  rows <- which(iteration > burnin & (iteration - burnin - 1L) %% thin == 0L)
  if (length(rows) == 0) {
    input_error(sprintf("burnin (%d) leaves none of the %d iterations of the chains",
                        burnin, length(iteration)))
  }
  rows
}

known_or <- function(x, default) if (is.null(x) || identical(is.na(x), TRUE)) default else x

# The chains cut to their kept iterations.
kept_chains <- function(fit, burnin = NULL, thin = NULL) {
  rows <- kept_rows(fit, burnin, thin)
  lapply(fit$chains, function(ch) {
    ch$iteration <- ch$iteration[rows]
    for (m in c("draws", "sources", "groups")) ch[[m]] <- ch[[m]][rows, , drop = FALSE]
    ch
  })
}

# One of the chains' matrices, kept iterations of all chains stacked.
pooled <- function(fit, what, burnin = NULL, thin = NULL) {
  rows <- kept_rows(fit, burnin, thin)
  do.call(rbind, lapply(fit$chains, function(ch) ch[[what]][rows, , drop = FALSE]))
}
