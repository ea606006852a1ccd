# A fit holds every iteration of its chains; the burn-in and thinning of
# the run (or of read_fit()) are only the defaults of what the summaries,
# answers and plots use, and each of them takes its own.

kept_rows <- function(fit, burnin = NULL, thin = NULL) {
  iteration <- fit$chains[[1]]$iteration
  if (is.null(burnin)) burnin <- fit$settings$burnin
  if (is.null(thin)) thin <- fit$settings$thin
  if (is.null(burnin) || is.na(burnin)) burnin <- 0L
  if (is.null(thin) || is.na(thin)) thin <- 1L
  burnin <- check_count(burnin, "burnin")
  thin <- check_count(thin, "thin", min = 1)
  rows <- which(iteration > burnin & (iteration - burnin - 1L) %% thin == 0L)
  if (length(rows) == 0) {
    stop(sprintf("burnin (%d) leaves none of the %d iterations of the chains",
                 burnin, length(iteration)), call. = FALSE)
  }
  rows
}

# The chains cut to their kept iterations.
kept_chains <- function(fit, burnin = NULL, thin = NULL) {
  rows <- kept_rows(fit, burnin, thin)
  lapply(fit$chains, function(ch) {
    ch$iteration <- ch$iteration[rows]
    for (m in c("draws", "sources", "groups", "days")) {
      if (!is.null(ch[[m]])) ch[[m]] <- ch[[m]][rows, , drop = FALSE]
    }
    ch
  })
}

# One of the chains' matrices, kept iterations of all chains stacked.
pooled <- function(fit, what, burnin = NULL, thin = NULL) {
  if (identical(what, "days")) need_days(fit)
  rows <- kept_rows(fit, burnin, thin)
  do.call(rbind, lapply(fit$chains, function(ch) ch[[what]][rows, , drop = FALSE]))
}

# Fits of traces with no days files (older runs) have no colonisation days.
has_days <- function(fit) all(vapply(fit$chains, function(ch) !is.null(ch$days), logical(1)))

need_days <- function(fit) {
  if (!has_days(fit)) {
    input_error("this fit holds no colonisation days: its traces have no days files beside them (a run of an older velquor); run the chains again to have them")
  }
}
