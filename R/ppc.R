#' Posterior predictive checks
#'
#' `posterior_predict()` simulates `n` studies from a fit's posterior: for
#' each, one kept iteration is drawn at random (without replacement while
#' the chains hold enough, from all chains), and a study is simulated on the
#' observed stays with that iteration's parameters, by the law of
#' [simulate_ward()]: screening on the observed swab days (a swab of a
#' colonised patient is positive with probability `z`), and the distances of
#' the observed sequences (the same sequenced patients, as many sequences
#' each; see below) from the genetic model of the fit. The colonisation network behind
#' each study is, by `network`:
#'
#' * `"fresh"`: a new one, simulated forward on the stays from the draw's
#'   `p`, `beta` (and, under `"IS"`, `tpar` for the groups). This
#'   replicates the whole ward, the transmission included: what checks the
#'   importations, the transmission rate and the screening against the
#'   data. Of the sequenced patients, those with a positive result in the
#'   new study keep their sequences (an isolate comes from a positive
#'   swab); the others have none.
#' * `"draw"`: the iteration's own network (its colonisation days and
#'   groups). The screening then checks little but the sensitivity (the
#'   network already explains every positive), but the distances are drawn
#'   on the groups the data support: what checks the genetic model. Every
#'   sequence stays; one of a patient the iteration leaves uncolonised
#'   carries a strain of its own.
#'
#' `ppc()` compares statistics of the data with their posterior predictive
#' distribution: the screening statistics with studies on fresh networks,
#' the distances with studies on the draws' networks, one study of each
#' kind from each of `n` draws. The statistics are
#'
#' * `positives_per_week`: the positive results in each week (seven days
#'   from the study's first day, the last week cut at the study's end);
#' * `first_positive_day`: per patient with a positive result, the study
#'   day of the first one (day 1 is the study's first; among the studies in
#'   which the patient has a positive result);
#' * `share_ever_positive`: the share of patients with a positive result;
#' * `distance_within_patient`, `distance_within_cluster` and
#'   `distance_between_clusters`: histograms of the distances of the pairs
#'   of sequences of one patient, of two patients of one genetic cluster and
#'   of two clusters, in bins from the observed distances (the last bin
#'   open); and `mean_distance`, their means. A genetic cluster is a set of
#'   sequenced patients that the posterior puts in one group: two are linked
#'   when they are colonised and in one group in a share `min_prob` of the
#'   kept iterations or more, and a cluster is a connected set of linked
#'   patients. The clusters are fixed from the fit, so that the observed and
#'   the simulated distances are sorted alike. Under `"TD"` the pairs of one
#'   patient are closer than those of two patients of a cluster, under `"IS"`
#'   alike: this histogram tells the two models apart, where the data hold
#'   more than one sequence of some patients.
#'
#' Reading a check: under the model that made the data an observed value
#' falls outside its 95% band about one time in 20 or less (posterior
#' predictive bands are wide where the fit has learnt from the statistic);
#' a statistic of many rows (weeks, patients, bins) will often have one
#' outside by chance; many values
#' outside, or one far outside, say that the model (or the chain) does not
#' describe the data. A chain that has not found the posterior (under
#' `"IS"`, one that keeps two groups apart that the distances join) shows
#' the same way, most often as distances between clusters closer than
#' predicted: run longer chains, or more, and check again. In simulation
#' (`bench/ppc_calibration.R` in the package's sources: 100 wards per
#' model of 150 patients, two sequences of each of 30), the mean distance
#' within a patient was outside its band for 99% of the IS fits of wards
#' simulated under `"TD"` and for none of the TD fits. For wards simulated
#' under `"IS"`, some bin of the distances between clusters was outside its
#' band for 79% of the TD fits and for 29% of the IS fits (43% of the IS
#' chains from the default start, for the reason above). Under the true
#' model, 92% (the mean distance within a patient) to 100% of the values of
#' each statistic were inside their bands; some row was outside in up to
#' 29% of the wards for the statistics of many rows.
#'
#' A statistic undefined in a study (no pair of a kind, no positive result
#' of a patient) leaves that study out of its row; a row no study defines
#' has `NA`s. Under the genetic model `"none"` the studies hold no
#' sequences and `ppc()` no distances. Draws are taken with R's random
#' numbers: set a seed first for reproducible studies.
#'
#' @param fit A [velquor_mcmc()] fit (with colonisation days, for
#'   `network = "draw"` and for the distances of `ppc()`).
#' @param n Number of studies (of each kind, for `ppc()`).
#' @param network `"fresh"` or `"draw"`, see above.
#' @param probs The lower and upper probability of the predictive band.
#' @param min_prob The share of iterations in which two sequenced patients
#'   are in one group at which they are linked into one genetic cluster,
#'   more than 0 and at most 1.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
#' @param x A `velquor_ppc` object.
#' @param statistic Statistics to plot (by default all of them).
#' @param main Title.
#' @param ... Not used.
#' @return `posterior_predict()`: a list of `n` [ward_data()] studies with
#'   the fit's patients, swab days and sequenced patients (on fresh
#'   networks, those with a positive result), and the attributes
#'   `draws` (a data frame of the `chain` and `iteration` of each) and
#'   `network`. `ppc()`: a data frame of class `velquor_ppc`, one row per
#'   statistic and element (week, patient, bin or kind of pair), with the
#'   columns `statistic`, `label` (what the element is: the week's first day
#'   in the user's form, the patient, the bin, the kind of pair), `x` (its
#'   position in the plot), `observed`, `mean`, `lower` and `upper` (the
#'   predictive mean and band), `inside` (whether the observed value is in
#'   the band) and `studies` (the studies that define it); the attribute
#'   `clusters` gives the genetic cluster of each sequenced patient. `plot()`
#'   draws the rows of `x` as they are (a ggplot object, printed); it
#'   returns `x` invisibly.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' set.seed(1)
#' studies <- posterior_predict(fit, n = 5)
#' studies[[1]]
#' set.seed(1)
#' check <- ppc(fit, n = 50)
#' check
#' check[check$statistic == "mean_distance", ]
#' plot(check, statistic = c("positives_per_week", "share_ever_positive"))
#' @name ppc
NULL

#' @rdname ppc
#' @export
posterior_predict <- function(fit, n = 100, network = c("fresh", "draw"),
                              burnin = NULL, thin = NULL) {
  check_fit(fit)
  n <- check_count(n, "n", min = 1)
  network <- arg_choice(network, c("fresh", "draw"), "network")
  if (network == "draw") need_days(fit)
  picks <- pick_draws(fit, n, burnin, thin)
  predict_studies(fit, picks, network)
}

#' @rdname ppc
#' @export
ppc <- function(fit, n = 200, probs = c(0.025, 0.975), min_prob = 0.5,
                burnin = NULL, thin = NULL) {
  check_fit(fit)
  n <- check_count(n, "n", min = 1)
  check_probs(probs)
  if (length(min_prob) != 1 || !is.numeric(min_prob) || is.na(min_prob) ||
      min_prob <= 0 || min_prob > 1) {
    input_error("min_prob must be one number more than 0 and at most 1")
  }
  data <- fit$data
  model <- fit_genetic_model(fit)
  genetic <- model != "none" && length(data$seq_row) >= 2
  if (genetic) need_days(fit)
  picks <- pick_draws(fit, n, burnin, thin)
  fresh <- predict_studies(fit, picks, "fresh")
  rows <- screening_statistics(data)
  values <- lapply(fresh, function(s) screening_statistics(s)$value)
  cluster <- NULL
  if (genetic) {
    cluster <- genetic_clusters(fit, min_prob, burnin, thin)
    breaks <- distance_breaks(data$distance)
    held <- predict_studies(fit, picks, "draw")
    rows <- rbind(rows, distance_statistics(data, cluster, breaks))
    values <- Map(c, values, lapply(held, function(s) distance_statistics(s, cluster, breaks)$value))
  }
  out <- predictive_bands(rows, do.call(cbind, values), probs)
  structure(out, class = c("velquor_ppc", "data.frame"), probs = probs, n = n,
            genetic_model = model,
            clusters = if (!is.null(cluster)) {
              cbind(id_columns(data, cluster$row), cluster = cluster$cluster)
            })
}

#' @rdname ppc
#' @export
print.velquor_ppc <- function(x, ...) {
  probs <- attr(x, "probs")
  cat(sprintf("Posterior predictive check (%s): %s studies, bands from the %s%% to the %s%% quantile\n",
              attr(x, "genetic_model"), attr(x, "n"), format(100 * probs[1]),
              format(100 * probs[2])))
  df <- as.data.frame(unclass(x))
  by <- split(df, factor(df$statistic, unique(df$statistic)))
  tally <- data.frame(statistic = names(by),
                      rows = vapply(by, nrow, integer(1)),
                      outside = vapply(by, function(s) sum(!s$inside, na.rm = TRUE), integer(1)),
                      row.names = NULL)
  print(tally, row.names = FALSE)
  scalars <- df[df$statistic %in% c("share_ever_positive", "mean_distance"),
                c("statistic", "label", "observed", "mean", "lower", "upper")]
  if (nrow(scalars) > 0) {
    cat("\n")
    print(scalars, row.names = FALSE, digits = 3)
  }
  invisible(x)
}

#' @rdname ppc
#' @export
plot.velquor_ppc <- function(x, statistic = NULL, main = "Posterior predictive check", ...) {
  print(draw_ppc(x, statistic, main))
  invisible(x)
}

# ---- Internals --------------------------------------------------------------

ppc_titles <- c(positives_per_week = "positives per week (by week)",
                first_positive_day = "first positive day (patients by observed day)",
                share_ever_positive = "share of patients ever positive",
                distance_within_patient = "distances within a patient (pairs by distance bin)",
                distance_within_cluster = "distances within a cluster (pairs by distance bin)",
                distance_between_clusters = "distances between clusters (pairs by distance bin)",
                mean_distance = "mean distance (within patient, cluster; between)")

draw_ppc <- function(x, statistic, main) {
  df <- as.data.frame(unclass(x))
  if (!is.null(statistic)) {
    unknown <- setdiff(statistic, df$statistic)
    if (!is.character(statistic) || length(unknown) > 0) {
      input_error(sprintf("statistic must be among %s, not %s",
                          paste(unique(df$statistic), collapse = ", "),
                          paste(unknown, collapse = ", ")))
    }
    df <- df[df$statistic %in% statistic, , drop = FALSE]
  }
  df$panel <- factor(ppc_titles[df$statistic], levels = ppc_titles)
  df$where <- ifelse(df$inside %in% FALSE, "outside the band", "inside the band")
  probs <- attr(x, "probs")
  ggplot2::ggplot(df, ggplot2::aes(.data$x)) +
    ggplot2::geom_linerange(ggplot2::aes(ymin = .data$lower, ymax = .data$upper),
                            colour = "grey60", linewidth = 1.2, na.rm = TRUE) +
    ggplot2::geom_point(ggplot2::aes(y = .data$mean), colour = "grey30", shape = 3, na.rm = TRUE) +
    ggplot2::geom_point(ggplot2::aes(y = .data$observed, colour = .data$where), size = 1.6,
                        na.rm = TRUE) +
    ggplot2::geom_text(ggplot2::aes(y = .data$upper, label = .data$label),
                       data = df[df$statistic %in% c("share_ever_positive", "mean_distance"), ],
                       vjust = -0.6, size = 3, na.rm = TRUE) +
    ggplot2::facet_wrap(ggplot2::vars(.data$panel), scales = "free") +
    ggplot2::scale_x_continuous(expand = ggplot2::expansion(add = 0.8)) +
    ggplot2::scale_y_continuous(expand = ggplot2::expansion(mult = c(0.05, 0.15))) +
    ggplot2::scale_colour_manual(values = c("inside the band" = "black",
                                            "outside the band" = "#d7301f"), name = NULL) +
    ggplot2::labs(title = main, x = NULL,
                  y = sprintf("observed (points) and predictive %s%% band, mean (+)",
                              format(100 * (probs[2] - probs[1])))) +
    ggplot2::theme_bw() + ggplot2::theme(legend.position = "bottom")
}

fit_genetic_model <- function(fit) {
  model <- fit$settings$genetic_model
  if (!is.character(model) || length(model) != 1 || !model %in% c("IS", "TD", "none")) {
    input_error("fit$settings$genetic_model must be \"IS\", \"TD\" or \"none\"")
  }
  model
}

# `n` kept iterations of the chains at random, without replacement while
# there are enough: their chain and row.
pick_draws <- function(fit, n, burnin, thin) {
  rows <- kept_rows(fit, burnin, thin)
  k <- length(fit$chains)
  total <- length(rows) * k
  at <- sample.int(total, n, replace = n > total) - 1L
  data.frame(chain = at %/% length(rows) + 1L, row = rows[at %% length(rows) + 1L])
}

# One study per pick, simulated on the observed stays.
predict_studies <- function(fit, picks, network) {
  data <- fit$data
  model <- fit_genetic_model(fit)
  pat <- data.frame(pid = native_pids(data), adm = data$patients$adm, dis = data$patients$dis)
  span <- data$studyspan
  swabs <- data$tests >= 0L
  seq_row <- if (model == "none") integer(0) else data$seq_row
  held <- if (network == "draw") held_networks(fit, picks)
  out <- vector("list", nrow(picks))
  for (s in seq_len(nrow(picks))) {
    ch <- fit$chains[[picks$chain[s]]]
    params <- ch$draws[picks$row[s], c("p", "z", "beta", "gamma", "gamma_G", "tpar")]
    net <- if (network == "fresh") {
      simulate_network(pat, span, params, model)
    } else {
      list(coltime = held$days[s, ], group = held$groups[s, ])
    }
    study <- data
    study$tests <- simulate_tests(swabs, net$coltime, params[["z"]])
    dimnames(study$tests) <- dimnames(data$tests)
    if (model == "none") {
      study$seq_pid <- data$seq_pid[0]
      study$seq_row <- integer(0)
      study$distance <- matrix(0L, 0, 0)
    } else {
      # On a fresh network an isolate needs a positive swab, as the data's
      # do; on the draw's, every sequence stays, so that the pairs keep
      # their kinds.
      kept <- if (network == "fresh") rowSums(study$tests == 1L)[seq_row] > 0 else
        rep(TRUE, length(seq_row))
      study$seq_pid <- data$seq_pid[kept]
      study$seq_row <- seq_row[kept]
      # Whole numbers below 2^31, as ward_data() holds them.
      distance <- pmin(simulate_distances(seq_row[kept], net$group, params, model),
                       .Machine$integer.max)
      study$distance <- matrix(as.integer(distance), sum(kept),
                               dimnames = lapply(dimnames(data$distance), function(x) x[kept]))
    }
    out[[s]] <- study
  }
  structure(out, draws = data.frame(chain = picks$chain,
                                    iteration = vapply(seq_len(nrow(picks)), function(s) {
                                      fit$chains[[picks$chain[s]]]$iteration[picks$row[s]]
                                    }, numeric(1))),
            network = network)
}

# The colonisation days and groups of the picked iterations, one row per
# pick.
held_networks <- function(fit, picks) {
  n <- nrow(fit$data$patients)
  days <- groups <- matrix(0L, nrow(picks), n)
  for (k in unique(picks$chain)) {
    at <- which(picks$chain == k)
    ch <- fit$chains[[k]]
    # The runs are written out at rising rows, each once.
    rows <- sort(unique(picks$row[at]))
    back <- match(picks$row[at], rows)
    days[at, ] <- unname(expand_runs(list(as_runs(ch$days)), rows))[back, , drop = FALSE]
    groups[at, ] <- unname(expand_runs(list(as_runs(ch$groups)), rows))[back, , drop = FALSE]
  }
  list(days = days, groups = groups)
}

# The screening statistics of a study, as rows (statistic, label, x,
# value); every study of one ward gives the same rows.
screening_statistics <- function(data) {
  tests <- data$tests
  span <- data$studyspan
  week <- (seq_len(span) - 1L) %/% 7L + 1L
  positive <- tests == 1L
  per_week <- as.vector(rowsum(colSums(positive), week, reorder = FALSE))
  start <- match(seq_along(per_week), week)
  ever <- rowSums(positive) > 0
  first <- ifelse(ever, max.col(positive + 0L, ties.method = "first"), NA_integer_)
  labels <- patient_labels(data)
  rbind(
    data.frame(statistic = "positives_per_week", label = as.character(user_days(data, start)),
               x = seq_along(per_week), value = per_week),
    data.frame(statistic = "share_ever_positive", label = "all patients", x = 1,
               value = mean(ever)),
    data.frame(statistic = "first_positive_day", label = labels, x = seq_along(labels),
               value = as.numeric(first)))
}

# The distance statistics of a study, given the genetic cluster of each
# sequenced patient and the bins: histograms and means of the pairs of one
# patient, of one cluster, of two clusters.
distance_statistics <- function(data, cluster, breaks) {
  row <- data$seq_row
  lower <- lower.tri(data$distance)
  d <- data$distance[lower]
  a <- row[row(data$distance)[lower]]
  b <- row[col(data$distance)[lower]]
  ca <- cluster$cluster[match(a, cluster$row)]
  cb <- cluster$cluster[match(b, cluster$row)]
  kind <- ifelse(a == b, "within_patient", ifelse(ca == cb, "within_cluster", "between_clusters"))
  kinds <- c("within_patient", "within_cluster", "between_clusters")
  bins <- length(breaks)
  bin_labels <- c(ifelse(breaks[-1] - breaks[-bins] == 1, sprintf("%g", breaks[-bins]),
                          sprintf("%g-%g", breaks[-bins], breaks[-1] - 1)),
                  sprintf("%g+", breaks[bins]))
  bin <- findInterval(d, breaks)
  # A kind of pair the study does not hold (the same in every study of the
  # ward: the clusters are fixed) has no histogram.
  hist <- lapply(kinds[kinds %in% kind], function(k) {
    data.frame(statistic = paste0("distance_", k), label = bin_labels, x = seq_len(bins),
               value = tabulate(bin[kind == k], bins))
  })
  held <- kinds %in% kind
  means <- data.frame(statistic = rep("mean_distance", sum(held)),
                      label = gsub("_", " ", kinds[held]), x = which(held),
                      value = vapply(kinds[held], function(k) mean(d[kind == k]), numeric(1),
                                     USE.NAMES = FALSE))
  rbind(do.call(rbind, hist), means)
}

# Bins for the distances, doubling in width (0, 1, 2-3, 4-7, ...) so that
# the geometric laws of close and of distant pairs both show; the last
# holds the largest observed distance and is open.
distance_breaks <- function(distance) {
  d <- distance[lower.tri(distance)]
  top <- if (length(d) > 0) max(d) else 0
  c(0, 2^(0:max(0, floor(log2(max(top, 1))))))
}

# The genetic cluster of each sequenced patient (row): linked when both
# are colonised and in one group in a share `min_prob` of the kept
# iterations or more; numbered from 1 in order of the patients' rows.
genetic_clusters <- function(fit, min_prob, burnin, thin) {
  rows <- sort(unique(fit$data$seq_row))
  g <- pooled_patients(fit, "groups", rows, burnin, thin)
  m <- length(rows)
  i <- j <- integer(0)
  for (a in seq_len(m - 1L)) {
    others <- (a + 1L):m
    share <- colMeans(g[, others, drop = FALSE] == g[, a] & g[, a] > 0L)
    linked <- others[share >= min_prob * (1 - 1e-12)]
    i <- c(i, rep(a, length(linked)))
    j <- c(j, linked)
  }
  comp <- components(m, i, j)
  data.frame(row = rows, cluster = match(comp, unique(comp)))
}

# Each row's observed value beside its predictive mean and band over the
# studies that define it.
predictive_bands <- function(rows, values, probs) {
  values <- matrix(values, nrow = nrow(rows))
  defined <- rowSums(!is.na(values))
  band <- t(apply(values, 1, function(v) {
    v <- v[!is.na(v)]
    if (length(v) == 0) return(c(NA_real_, NA_real_, NA_real_))
    c(mean(v), stats::quantile(v, probs, names = FALSE, type = 7))
  }))
  out <- data.frame(statistic = rows$statistic, label = rows$label, x = rows$x,
                    observed = rows$value, mean = band[, 1], lower = band[, 2],
                    upper = band[, 3], row.names = NULL)
  out$inside <- out$observed >= out$lower & out$observed <= out$upper
  out$studies <- as.integer(defined)
  # Patients with no positive result have no first positive day to check.
  keep <- !(out$statistic == "first_positive_day" & is.na(out$observed))
  out <- out[keep, , drop = FALSE]
  first <- out$statistic == "first_positive_day"
  out$x[first] <- rank(out$observed[first], ties.method = "first")
  rownames(out) <- NULL
  out
}
