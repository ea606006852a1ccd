#' When, and in which cluster: colonisation days, epidemic curves, clusters
#'
#' Like the other [answers], these pool the kept iterations of every chain
#' (after the burn-in, thinned; by default as the run chose) and name
#' patients by the data's ids (`pid`, and `stay` after
#' `readmissions = "separate"`). Days are in the user's dates: `Date`s when
#' the study's days are dates, else study days as numbered in the data.
#'
#' `colonisation_days()` gives, per patient, the posterior probabilities of
#' being colonised (`p_colonised`, which is 1 minus `p_uncolonised` of
#' [patient_status()]), imported and acquired, and the posterior median and
#' interval of the colonisation day over the iterations in which the patient
#' is colonised (`NA` for a patient never colonised). The day's quantiles are
#' days the posterior visits (R's quantile type 1), never a day between two.
#'
#' `epidemic_curve()` counts, in each iteration and period (a study day, or
#' seven days from the study's first day, the last week cut at the study's
#' end), the importations and the acquisitions whose colonisation day falls
#' in the period, and the patients colonised and present on the ward (colonised
#' on or before the day, admitted on or before it and not discharged before
#' it; for a week the mean over its days); it gives each count's posterior
#' mean and interval.
#'
#' `clusters()` finds the transmission clusters that the posterior supports.
#' In each iteration, every colonised patient belongs to the transmission
#' chain of the importation its sources lead back to. Two patients are linked
#' when the posterior probability that they are in one chain is at least
#' `min_prob`; a cluster is a connected set of linked patients, of two
#' patients at least, and its `certainty` is the mean, over all pairs of its
#' members, of the probability that the pair is in one chain (1 when every
#' iteration puts all members in one chain). Clusters are numbered by size,
#' the largest first (ties by first colonisation day). `$links` lists every
#' acquisition seen within a cluster: `from` colonised `to` with posterior
#' probability `prob` (the probabilities of [who_colonised_whom()]). Work
#' and memory grow with the colonised patients of the iterations, not with
#' all pairs of patients in every iteration.
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param probs The lower and upper probability of the intervals.
#' @param by `"day"` or `"week"`.
#' @param min_prob The posterior probability of sharing a transmission chain
#'   at which two patients are linked into one cluster, more than 0 and at
#'   most 1.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; by default those of the run.
#' @param x A `velquor_clusters` or `velquor_epidemic_curve` object.
#' @param row.names,optional,... Not used.
#' @return `colonisation_days()`: a data frame with one row per patient, the
#'   id columns, `p_colonised`, `p_imported`, `p_acquired`, `median`,
#'   `lower`, `upper`. `epidemic_curve()`: a data frame of class
#'   `velquor_epidemic_curve`, one row per period and series, with `start`
#'   and `end` (the period's first and last day), `series` (a factor:
#'   `importations`, `acquisitions`, `colonised_present`), `mean`, `lower`,
#'   `upper`. `clusters()`: an object of class `velquor_clusters`, a list of
#'   data frames `summary` (`cluster`, `size`, `certainty`, `first` and
#'   `last`, the earliest and latest median colonisation day of its members),
#'   `members` (`cluster`, the id columns, `p_colonised`, `median`) and
#'   `links` (`cluster`, `from`, `to`, with `from_stay` and `to_stay` after
#'   separated readmissions, `prob`); `as.data.frame()` gives its summary.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 200, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' days <- colonisation_days(fit)
#' head(days[days$p_colonised > 0.5, ])
#' curve <- epidemic_curve(fit, by = "week")
#' head(curve[curve$series == "acquisitions", ])
#' cl <- clusters(fit)
#' cl
#' head(cl$members)
#' @name answers-days
NULL

#' @rdname answers-days
#' @export
colonisation_days <- function(fit, probs = c(0.025, 0.975), burnin = NULL, thin = NULL) {
  check_fit(fit)
  check_probs(probs)
  src <- pooled(fit, "sources", burnin, thin)
  days <- pooled_days(fit, burnin, thin)
  n <- ncol(src)
  kinds <- colonisation_kinds(src)
  q <- day_quantiles(day_counts(days, fit$data$studyspan), c(0.5, probs))
  cbind(id_columns(fit$data, seq_len(n)),
        data.frame(p_colonised = (kinds$imported + kinds$acquired) / nrow(src),
                   p_imported = kinds$imported / nrow(src),
                   p_acquired = kinds$acquired / nrow(src),
                   median = user_days(fit$data, q[, 1]),
                   lower = user_days(fit$data, q[, 2]),
                   upper = user_days(fit$data, q[, 3]), row.names = NULL))
}

#' @rdname answers-days
#' @export
epidemic_curve <- function(fit, by = c("day", "week"), probs = c(0.025, 0.975),
                           burnin = NULL, thin = NULL) {
  check_fit(fit)
  by <- match.arg(by)
  check_probs(probs)
  src <- pooled(fit, "sources", burnin, thin)
  days <- pooled_days(fit, burnin, thin)
  span <- fit$data$studyspan
  iters <- nrow(src)
  pat <- fit$data$patients
  # One entry per colonised patient and iteration.
  at <- which(days > 0L)
  it <- (at - 1L) %% iters + 1L
  patient <- (at - 1L) %/% iters + 1L
  day <- days[at]
  source <- src[at]
  rm(at)
  imported <- source == patient
  acquired <- source > 0L & !imported
  # Counts as days by iterations: each column one iteration.
  per_day <- function(keep) {
    matrix(tabulate((it[keep] - 1L) * span + day[keep], iters * span), span, iters)
  }
  series <- list(importations = per_day(imported), acquisitions = per_day(acquired))
  # Present from the later of colonisation and admission to discharge: +1 on
  # the first day, -1 the day after the last; each iteration's column adds up
  # to 0, so one running sum over the columns in turn counts each of them.
  first <- pmax(day, pat$adm[patient])
  last <- pat$dis[patient]
  keep <- (imported | acquired) & first <= last
  rows <- span + 1L
  steps <- tabulate((it[keep] - 1L) * rows + first[keep], iters * rows) -
    tabulate((it[keep] - 1L) * rows + last[keep] + 1L, iters * rows)
  series$colonised_present <- matrix(cumsum(steps), rows, iters)[seq_len(span), , drop = FALSE]
  rm(steps)

  period <- if (by == "day") seq_len(span) else (seq_len(span) - 1L) %/% 7L + 1L
  n_periods <- max(period)
  start <- match(seq_len(n_periods), period)
  end <- c(start[-1] - 1L, span)
  if (by == "week") {
    len <- end - start + 1L
    series <- lapply(series, rowsum, group = period, reorder = FALSE)
    series$colonised_present <- series$colonised_present / len
  }
  out <- do.call(rbind, lapply(names(series), function(s) {
    m <- series[[s]]
    q <- row_quantiles(m, probs)
    data.frame(start = user_days(fit$data, start), end = user_days(fit$data, end),
               series = s, mean = rowMeans(m), lower = q[, 1], upper = q[, 2])
  }))
  out$series <- factor(out$series, levels = names(series))
  rownames(out) <- NULL
  structure(out, class = c("velquor_epidemic_curve", "data.frame"), by = by, probs = probs)
}

#' @rdname answers-days
#' @export
print.velquor_epidemic_curve <- function(x, ...) {
  by <- attr(x, "by")
  probs <- attr(x, "probs")
  if (!is.null(by) && !is.null(probs)) {
    cat(sprintf("Epidemic curve by %s: posterior mean and %s%% interval of each count\n",
                by, format(100 * (probs[2] - probs[1]))))
  }
  print(as.data.frame(unclass(x), stringsAsFactors = FALSE), ...)
  invisible(x)
}

#' @rdname answers-days
#' @export
clusters <- function(fit, min_prob = 0.5, burnin = NULL, thin = NULL) {
  check_fit(fit)
  if (length(min_prob) != 1 || !is.numeric(min_prob) || is.na(min_prob) ||
      min_prob <= 0 || min_prob > 1) {
    input_error("min_prob must be one number more than 0 and at most 1")
  }
  src <- pooled(fit, "sources", burnin, thin)
  days <- pooled_days(fit, burnin, thin)
  iters <- nrow(src)
  data <- fit$data
  med <- day_quantiles(day_counts(days, data$studyspan), 0.5)[, 1]
  rm(days)
  pairs <- chain_pairs(src)
  patients <- pairs$patients
  together <- pairs$together / iters
  linked <- pairs$i != pairs$j & together >= min_prob * (1 - 1e-12)
  comp <- components(length(patients), pairs$i[linked], pairs$j[linked])
  size <- tabulate(comp, length(patients))
  in_cluster <- size[comp] >= 2L
  # Clusters by size, then by first colonisation day.
  ids <- unique(comp[in_cluster])
  first <- vapply(ids, function(k) min(med[patients[comp == k]]), numeric(1))
  last <- vapply(ids, function(k) max(med[patients[comp == k]]), numeric(1))
  o <- order(-size[ids], first, ids)
  ids <- ids[o]
  cluster <- match(comp, ids)
  n_members <- size[ids]
  # Certainty: the mean over all pairs of a cluster's members, a pair never
  # in one chain counting 0.
  within <- pairs$i != pairs$j & in_cluster[pairs$i] & comp[pairs$i] == comp[pairs$j]
  pair_sum <- vapply(split(together[within], factor(cluster[pairs$i[within]], seq_along(ids))),
                     sum, numeric(1))
  certainty <- unname(pair_sum) / (n_members * (n_members - 1) / 2)
  summary <- data.frame(cluster = seq_along(ids), size = n_members,
                        certainty = pmin(certainty, 1),
                        first = user_days(data, first[o]), last = user_days(data, last[o]))

  members <- which(in_cluster)
  members <- members[order(cluster[members], med[patients[members]], patients[members])]
  member_rows <- patients[members]
  member_cluster <- rep(NA_integer_, ncol(src))
  member_cluster[member_rows] <- cluster[members]

  edges <- acquisition_edges(fit, burnin, thin)
  to_cluster <- member_cluster[edges$patient]
  edges <- edges[!is.na(to_cluster) & to_cluster %in% member_cluster[edges$source] &
                   to_cluster == member_cluster[edges$source], , drop = FALSE]
  edges$cluster <- member_cluster[edges$patient]
  edges <- edges[order(edges$cluster, -edges$probability, edges$patient), , drop = FALSE]
  links <- cbind(data.frame(cluster = edges$cluster),
                 id_columns(data, edges$source, prefix = "from"),
                 id_columns(data, edges$patient, prefix = "to"),
                 prob = edges$probability)
  rownames(links) <- NULL

  structure(list(
    summary = summary,
    members = cbind(data.frame(cluster = cluster[members]), id_columns(data, member_rows),
                    p_colonised = pairs$colonised[members] / iters,
                    median = user_days(data, med[member_rows])),
    links = links), class = "velquor_clusters", min_prob = min_prob)
}

#' @rdname answers-days
#' @export
print.velquor_clusters <- function(x, ...) {
  s <- x$summary
  min_prob <- attr(x, "min_prob")
  cat(sprintf("%d transmission cluster%s of %d patients%s\n", nrow(s),
              if (nrow(s) == 1) "" else "s", sum(s$size),
              if (is.null(min_prob)) ""
              else sprintf(" (linked when in one chain with probability >= %s)",
                           format(min_prob))))
  if (nrow(s) > 0) {
    shown <- utils::head(s, 20)
    shown$certainty <- round(shown$certainty, 3)
    print(shown, row.names = FALSE)
    if (nrow(s) > 20) cat(sprintf("... and %d more clusters\n", nrow(s) - 20))
  }
  invisible(x)
}

#' @rdname answers-days
#' @export
as.data.frame.velquor_clusters <- function(x, row.names = NULL, optional = FALSE, ...) {
  x$summary
}

# ---- Internals --------------------------------------------------------------

check_fit <- function(fit) {
  if (!inherits(fit, "velquor_fit")) {
    input_error("fit must be a velquor_fit (from velquor_mcmc() or read_fit()), not ",
                class(fit)[1])
  }
  invisible(fit)
}

check_probs <- function(probs) {
  if (length(probs) != 2 || !is.numeric(probs) || anyNA(probs) || any(probs < 0) ||
      any(probs > 1) || probs[1] > probs[2]) {
    input_error("probs must be two probabilities from 0 to 1, the lower first")
  }
  invisible(probs)
}

# The colonisation days of the kept iterations, iterations by patients.
pooled_days <- function(fit, burnin = NULL, thin = NULL) {
  days <- pooled(fit, "days", burnin, thin)
  if (is.null(days)) {
    input_error("the fit holds no colonisation days: its chains were run or read ",
                "by a version of velquor that did not record them")
  }
  days
}

# Per patient, the number of iterations in which it is an importation and
# in which it is an acquisition.
colonisation_kinds <- function(src) {
  n <- ncol(src)
  imported <- acquired <- numeric(n)
  for (j in seq_len(n)) {
    s <- src[, j]
    imported[j] <- sum(s == j)
    acquired[j] <- sum(s > 0L & s != j)
  }
  list(imported = imported, acquired = acquired)
}

# Per patient (column), how many iterations put its colonisation on each
# study day (row).
day_counts <- function(days, span) {
  counts <- matrix(0L, span, ncol(days))
  for (j in seq_len(ncol(days))) counts[, j] <- tabulate(days[, j], span)
  counts
}

# Type 1 quantiles (as stats::quantile()) of each column's days from their
# counts; NA for a column without any.
day_quantiles <- function(counts, probs) {
  span <- nrow(counts)
  total <- colSums(counts)
  cum <- apply(counts, 2, cumsum)
  dim(cum) <- dim(counts)
  fuzz <- 4 * .Machine$double.eps
  out <- vapply(probs, function(p) {
    np <- total * p
    j <- floor(np + fuzz)
    rank <- pmax(1, j + (np > j))
    day <- colSums(cum < rep(rank, each = span)) + 1
    day[total == 0] <- NA
    day
  }, numeric(ncol(counts)))
  matrix(out, ncol = length(probs))
}

# Quantiles (type 7) of each row.
row_quantiles <- function(m, probs) {
  if (ncol(m) == 1) return(cbind(m[, 1], m[, 1]))
  s <- t(apply(m, 1, sort.int, method = "quick"))
  if (nrow(m) == 1) s <- matrix(s, 1)
  vapply(probs, function(p) {
    h <- (ncol(s) - 1) * p + 1
    lo <- floor(h)
    hi <- pmin(lo + 1, ncol(s))
    s[, lo] + (h - lo) * (s[, hi] - s[, lo])
  }, numeric(nrow(m)))
}

# The importation each colonised patient's sources lead back to, per
# iteration: a matrix like `src` (rows of patients, 0 when not colonised).
transmission_roots <- function(src) {
  src <- as.matrix(src)
  iters <- nrow(src)
  flat <- chain_roots(src)
  out <- matrix(0L, iters, ncol(src), dimnames = dimnames(src))
  out[flat$at] <- (flat$root_at - 1L) %/% iters + 1L
  out
}

# Roots by pointer doubling over the colonised entries of the flat matrix:
# `at` are the entries (iteration + (patient - 1) x iterations), `root_at`
# the entry of the importation each leads to.
chain_roots <- function(src) {
  iters <- nrow(src)
  n <- ncol(src)
  at <- which(src > 0L)
  it <- (at - 1L) %% iters + 1L
  parent_at <- it + (src[at] - 1L) * iters
  # Positions within `at`; a source that is not colonised in the iteration
  # (not a state the sampler keeps) ends the chain there.
  pos <- integer(length(src))
  pos[at] <- seq_along(at)
  parent <- pos[parent_at]
  self <- parent == 0L
  parent[self] <- which(self)
  rm(pos, parent_at)
  for (step in seq_len(ceiling(log2(max(n, 2))) + 1L)) {
    up <- parent[parent]
    if (identical(up, parent)) break
    parent <- up
  }
  list(at = at, root_at = at[parent], root = parent)
}

# For the patients ever colonised, how often each pair is in one chain:
# `patients` (their rows), `colonised` (iterations colonised), and the
# pairs seen together (`i`, `j` index `patients`; i == j included) with
# the number of iterations `together`.
chain_pairs <- function(src) {
  iters <- nrow(src)
  roots <- chain_roots(src)
  patient <- (roots$at - 1L) %/% iters + 1L
  patients <- sort(unique(patient))
  row <- match(patient, patients)
  # Each root entry is one (iteration, importation): one chain.
  chain <- cumsum(roots$root == seq_along(roots$root))[roots$root]
  co <- if (length(patients) == 0) list(i = integer(), j = integer(), x = numeric()) else {
    a <- Matrix::sparseMatrix(i = row, j = chain, x = 1, dims = c(length(patients), max(chain)))
    sparse_triplets(Matrix::tcrossprod(a))
  }
  list(patients = patients, colonised = tabulate(row, length(patients)),
       i = co$i, j = co$j, together = co$x)
}

# The stored entries of a compressed sparse column matrix, each pair of a
# symmetric one once.
sparse_triplets <- function(m) {
  j <- rep.int(seq_len(ncol(m)), diff(m@p))
  list(i = m@i + 1L, j = j, x = m@x)
}

# Connected components of n nodes: each node labelled with the smallest
# node of its component.
components <- function(n, i, j) {
  label <- seq_len(n)
  if (length(i) == 0) return(label)
  nodes <- c(i, j)
  other <- c(j, i)
  repeat {
    offer <- label[other]
    o <- order(nodes, offer)
    best <- o[!duplicated(nodes[o])]
    new <- label
    new[nodes[best]] <- pmin(label[nodes[best]], offer[best])
    # A label is a node of the component with a label no larger: follow it.
    new <- new[new]
    if (identical(new, label)) break
    label <- new
  }
  label
}
