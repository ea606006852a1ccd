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
#' probability `prob` (the probabilities of [who_colonised_whom()]). A
#' chain is not a genetic group: importations of one group are linked only
#' through transmissions (see [group_comembership()] for groups). Where many
#' colonised patients share the ward, a patient's source is uncertain and
#' few pairs reach `min_prob`; a lower `min_prob` shows the looser
#' clusters. The work grows with the pairs of patients that share a chain in
#' an iteration, and the iterations are read one by one (in blocks when very
#' many patients are ever colonised), so that a long fit of a large ward is
#' never held whole.
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param probs The lower and upper probability of the intervals.
#' @param by `"day"` or `"week"`.
#' @param min_prob The posterior probability of sharing a transmission chain
#'   at which two patients are linked into one cluster, more than 0 and at
#'   most 1.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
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
  n <- nrow(fit$data$patients)
  kinds <- colonisation_kinds(kept_values(fit, "sources", burnin, thin), n)
  days <- kept_values(fit, "days", burnin, thin)
  q <- day_quantiles(days, n, c(0.5, probs))
  total <- attr(days, "total")
  cbind(id_columns(fit$data, seq_len(n)),
        data.frame(p_colonised = (kinds$imported + kinds$acquired) / total,
                   p_imported = kinds$imported / total,
                   p_acquired = kinds$acquired / total,
                   median = user_days(fit$data, q[, 1]),
                   lower = user_days(fit$data, q[, 2]),
                   upper = user_days(fit$data, q[, 3]), row.names = NULL))
}

#' @rdname answers-days
#' @export
epidemic_curve <- function(fit, by = c("day", "week"), probs = c(0.025, 0.975),
                           burnin = NULL, thin = NULL) {
  check_fit(fit)
  by <- arg_choice(by, c("day", "week"), "by")
  check_probs(probs)
  span <- fit$data$studyspan
  pat <- fit$data$patients
  days <- kept_values(fit, "days", burnin, thin)
  iters <- attr(days, "total")
  ever <- unique(days$patient[days$value > 0L])
  period <- if (by == "day") seq_len(span) else (seq_len(span) - 1L) %/% 7L + 1L
  n_periods <- max(period)
  start <- match(seq_len(n_periods), period)
  end <- c(start[-1] - 1L, span)
  series <- c("importations", "acquisitions", "colonised_present")
  # Per series, each period's table of counts over the iterations and the
  # counts' sum, added up over blocks of iterations: memory is bounded by a
  # block, not by the fit's length times the study's.
  tables <- rep(list(matrix(0, 1, n_periods)), 3)
  sums <- rep(list(numeric(n_periods)), 3)
  names(tables) <- names(sums) <- series
  add <- function(s, counts) {
    if (by == "week") counts <- rowsum(counts, period, reorder = FALSE)
    tables[[s]] <<- add_count_table(tables[[s]], counts)
    sums[[s]] <<- sums[[s]] + rowSums(counts)
  }
  if (length(ever) == 0) {
    for (s in series) tables[[s]][1, ] <- iters
  } else {
    for_kept_blocks(fit, c("days", "sources"), ever, burnin, thin, span = span, f = function(m) {
      counts <- network_counts(m$days, m$sources, ever, pat, span)
      for (s in series) add(s, counts[[s]])
    })
  }
  # A week's colonised present is the mean over its days: its sum over
  # them, divided after the quantiles of the whole counts.
  per <- list(importations = 1, acquisitions = 1,
              colonised_present = if (by == "week") end - start + 1L else 1)
  out <- do.call(rbind, lapply(series, function(s) {
    q <- table_quantiles(tables[[s]], iters, probs)
    data.frame(start = user_days(fit$data, start), end = user_days(fit$data, end),
               series = s, mean = sums[[s]] / iters / per[[s]], lower = q[, 1] / per[[s]],
               upper = q[, 2] / per[[s]])
  }))
  out$series <- factor(out$series, levels = series)
  rownames(out) <- NULL
  structure(out, class = c("velquor_epidemic_curve", "data.frame"), by = by, probs = probs)
}

#' @rdname answers-days
#' @export
print.velquor_epidemic_curve <- function(x, ...) {
  by <- attr(x, "by")
  probs <- attr(x, "probs")
  if (!is.null(by) && !is.null(probs)) {
    cat(sprintf(paste("Epidemic curve by %s: posterior mean of each count,",
                      "interval from its %s%% to its %s%% quantile\n"),
                by, format(100 * probs[1]), format(100 * probs[2])))
  }
  print(structure(x, class = "data.frame"), ...)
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
  data <- fit$data
  n <- nrow(data$patients)
  days <- kept_values(fit, "days", burnin, thin)
  iters <- attr(days, "total")
  med <- day_quantiles(days, n, 0.5)[, 1]
  # Only the patients ever colonised can share a chain.
  sources <- kept_values(fit, "sources", burnin, thin)
  ever <- unique(sources$patient[sources$value > 0L])
  pairs <- chain_pairs(fit, ever, n, burnin, thin)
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
  member_cluster <- rep(NA_integer_, n)
  member_cluster[member_rows] <- cluster[members]
  colonised <- count_by(sources$patient[sources$value > 0L], sources$count[sources$value > 0L], n)

  edges <- links_within(sources, member_cluster, iters)
  links <- cbind(data.frame(cluster = edges$cluster),
                 id_columns(data, edges$source, prefix = "from"),
                 id_columns(data, edges$patient, prefix = "to"),
                 prob = edges$probability)
  rownames(links) <- NULL

  structure(list(
    summary = summary,
    members = cbind(data.frame(cluster = cluster[members]), id_columns(data, member_rows),
                    p_colonised = colonised[member_rows] / iters,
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

# The acquisitions of cluster members from members of their own cluster,
# with their probabilities (those of who_colonised_whom()), from
# kept_values() of the sources; most likely first within each cluster.
links_within <- function(sources, member_cluster, iters) {
  from <- member_cluster[pmax(sources$value, 1L)]
  to <- member_cluster[sources$patient]
  keep <- sources$value > 0L & sources$value != sources$patient & !is.na(to) &
    !is.na(from) & from == to
  edges <- data.frame(patient = sources$patient[keep], source = sources$value[keep],
                      probability = sources$count[keep] / iters, cluster = to[keep])
  edges[order(edges$cluster, -edges$probability, edges$patient, edges$source), , drop = FALSE]
}

# The kept iterations of `what` (one or more of "sources", "groups",
# "days") for the patients `cols`, chain by chain in blocks of at most
# `entries` values (and of `entries` days of `span` for a matrix of days by
# iterations), each handed to `f` (a list of matrices by `what` for
# several): an answer that needs whole iterations need not hold them all.
# Built on kept.R's runs (chain_runs(), expand_runs()), as its accessors are.
for_kept_blocks <- function(fit, what, cols, burnin, thin, f, span = 1L,
                            entries = block_entries()) {
  rows <- kept_rows(fit, burnin, thin)
  runs <- lapply(stats::setNames(what, what), function(w) chain_runs(fit, w))
  per <- max(1L, entries %/% max(1L, length(cols), span))
  for (k in seq_along(runs[[1]])) {
    for (block in split(rows, (seq_along(rows) - 1L) %/% per)) {
      m <- lapply(runs, function(r) expand_runs(r[k], block, cols))
      f(if (length(what) == 1) m[[1]] else m)
    }
  }
  invisible()
}

# Values in a block of kept iterations; an option lets tests cut small ones.
block_entries <- function() test_hook("block_entries", 2^22)

check_probs <- function(probs) {
  if (length(probs) != 2 || !is.numeric(probs) || anyNA(probs) || any(probs < 0) ||
      any(probs > 1) || probs[1] > probs[2]) {
    input_error("probs must be two probabilities from 0 to 1, the lower first")
  }
  invisible(probs)
}

# Per patient, the number of kept iterations in which it is an importation
# and in which it is an acquisition, from kept_values() of the sources.
colonisation_kinds <- function(values, n) {
  imported <- values$value == values$patient
  acquired <- values$value > 0L & !imported
  list(imported = count_by(values$patient[imported], values$count[imported], n),
       acquired = count_by(values$patient[acquired], values$count[acquired], n))
}

count_by <- function(patient, count, n) {
  out <- numeric(n)
  if (length(patient) == 0) return(out)
  sums <- rowsum(as.numeric(count), patient)
  out[as.integer(rownames(sums))] <- sums[, 1]
  out
}

# Type 1 quantiles (as stats::quantile()) of each patient's colonisation
# days, from kept_values() of the days (by patient, then day); NA for a
# patient never colonised. The quantile of rank k is the first day whose
# cumulative count within the patient reaches k.
day_quantiles <- function(values, n, probs) {
  values <- values[values$value > 0L, , drop = FALSE]
  values <- values[order(values$patient, values$value), , drop = FALSE]
  patient <- values$patient
  cum <- cumsum(as.numeric(values$count))
  first <- !duplicated(patient)
  before <- (cum - values$count)[first]
  cum <- cum - rep(before, diff(c(which(first), length(patient) + 1L)))
  total <- count_by(patient, values$count, n)
  fuzz <- 4 * .Machine$double.eps
  out <- vapply(probs, function(p) {
    np <- total * p
    j <- floor(np + fuzz)
    rank <- pmax(1, j + (np > j))
    reached <- which(cum >= rank[patient])
    reached <- reached[!duplicated(patient[reached])]
    day <- rep(NA_real_, n)
    day[patient[reached]] <- values$value[reached]
    day
  }, numeric(n))
  matrix(out, ncol = length(probs))
}

# The day-by-iteration counts (days by iterations, each column one
# iteration) of a block of kept iterations: importations and acquisitions
# colonised on a day, and the colonised patients present on it. `days` and
# `sources` hold the columns of the patients `cols`.
network_counts <- function(days, sources, cols, pat, span) {
  iters <- nrow(days)
  at <- which(days > 0L)
  it <- (at - 1L) %% iters + 1L
  patient <- cols[(at - 1L) %/% iters + 1L]
  day <- days[at]
  source <- sources[at]
  imported <- source == patient
  acquired <- source > 0L & !imported
  key <- (it - 1L) * span + day
  # Present from the later of colonisation and admission to discharge: +1
  # on the first day, -1 the day after the last. Each iteration's column of
  # steps adds up to 0, so one running sum through the columns in turn
  # counts each of them.
  first <- pmax(day, pat$adm[patient])
  last <- pat$dis[patient]
  keep <- (imported | acquired) & first <= last
  rows <- span + 1L
  steps <- tabulate((it[keep] - 1L) * rows + first[keep], iters * rows) -
    tabulate((it[keep] - 1L) * rows + last[keep] + 1L, iters * rows)
  list(importations = matrix(tabulate(key[imported], iters * span), span, iters),
       acquisitions = matrix(tabulate(key[acquired], iters * span), span, iters),
       colonised_present = matrix(cumsum(steps), rows, iters)[seq_len(span), , drop = FALSE])
}

# A table of counts (values 0, 1, ... by periods) with the counts of each
# period (row) of `counts` added, grown to the largest value.
add_count_table <- function(table, counts) {
  values <- max(nrow(table), max(counts, 0) + 1)
  if (values > nrow(table)) table <- rbind(table, matrix(0, values - nrow(table), ncol(table)))
  periods <- nrow(counts)
  key <- (rep(seq_len(periods), ncol(counts)) - 1) * values + as.vector(counts) + 1
  table + tabulate(key, periods * values)
}

# Quantiles (type 7, as stats::quantile()) of each period's `n` counts
# from its table: the order statistic k of a period is the number of
# values whose cumulative count falls short of k.
table_quantiles <- function(table, n, probs) {
  values <- nrow(table)
  cum <- apply(table, 2, cumsum)
  dim(cum) <- dim(table)
  order_stat <- function(k) colSums(cum < k)
  vapply(probs, function(p) {
    h <- (n - 1) * p + 1
    lo <- floor(h)
    x <- order_stat(lo)
    if (h > lo) x + (h - lo) * (order_stat(min(lo + 1, n)) - x) else x
  }, numeric(ncol(table)))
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

# How often each pair of the patients `cols` (all patients ever colonised,
# of n) is in one chain, summed over blocks of iterations: `patients`
# (= cols) and the pairs seen together (`i`, `j` index `patients`, each
# pair once, i == j included) with the number of iterations `together`.
chain_pairs <- function(fit, cols, n, burnin = NULL, thin = NULL, entries = block_entries()) {
  if (length(cols) == 0) {
    return(list(patients = cols, i = integer(), j = integer(), together = numeric()))
  }
  # A triangle of counts over the colonised patients, filled row by row
  # from the runs, holds less than one block of rows of a ward whose
  # colonised patients number a few thousand, and the chains' pairs are
  # counted where they are found; beyond that, blocks of sparse products.
  if (length(cols) * (length(cols) + 1) / 2 <= pair_cells()) {
    runs <- chain_runs(fit, "sources")
    co <- .Call(C_velquor_chain_pairs, runs, runs[[1]]$nrow, runs[[1]]$ncol,
                as.integer(kept_rows(fit, burnin, thin)), as.integer(cols),
                as.integer(ceiling(log2(max(length(cols), 2))) + 1L))
    return(list(patients = cols, i = co$i, j = co$j, together = co$x))
  }
  together <- NULL
  for_kept_blocks(fit, "sources", cols, burnin, thin, entries = entries, f = function(src) {
    roots <- chain_roots(column_sources(src, cols, n))
    if (length(roots$at) == 0) return()
    col <- (roots$at - 1L) %/% nrow(src) + 1L
    # Each root entry is one (iteration, importation): one chain.
    chain <- cumsum(roots$root == seq_along(roots$root))[roots$root]
    a <- Matrix::sparseMatrix(i = col, j = chain, x = 1, dims = c(length(cols), max(chain)))
    block <- Matrix::tcrossprod(a)
    together <<- if (is.null(together)) block else together + block
  })
  co <- if (is.null(together)) list(i = integer(), j = integer(), x = numeric())
        else sparse_triplets(together)
  list(patients = cols, i = co$i, j = co$j, together = co$x)
}

# Pairs of colonised patients counted in one triangle (4 bytes each) up to
# this many; an option lets tests take the blocks instead.
pair_cells <- function() test_hook("pair_cells", 2^25)

# Sources renumbered as columns of `src`; a source outside them (not a
# state the sampler keeps) ends the chain at its patient.
column_sources <- function(src, cols, n) {
  pos <- integer(n)
  pos[cols] <- seq_along(cols)
  on <- which(src > 0L)
  mapped <- pos[src[on]]
  lost <- mapped == 0L
  mapped[lost] <- (on[lost] - 1L) %/% nrow(src) + 1L
  src[on] <- mapped
  src
}

# The entries of a compressed sparse column matrix, each pair of a
# symmetric one once (i <= j).
sparse_triplets <- function(m) {
  j <- rep.int(seq_len(ncol(m)), diff(m@p))
  i <- m@i + 1L
  upper <- i <= j
  list(i = i[upper], j = j[upper], x = m@x[upper])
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
