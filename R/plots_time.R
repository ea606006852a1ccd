#' Epidemic curve and timelines
#'
#' `plot_epidemic_curve()` draws [epidemic_curve()]: per day or week, the
#' posterior mean of the importations, of the acquisitions and of the
#' colonised patients present, each in its own panel with its posterior
#' interval as a band. `plot()` of an epidemic curve draws the same.
#'
#' `plot_timeline()` draws the stays of some patients or of one cluster (see
#' [clusters()]) as bars, one row per patient, their swabs as marks (filled
#' red: positive, open: negative), the posterior interval of the
#' colonisation day ([colonisation_days()]) as a red line, its shade the
#' probability that the patient is colonised, with the median as a
#' diamond, and each acquisition's most likely source ([most_likely_source()])
#' as an arrow from the source's row to the patient's on the patient's
#' median colonisation day. A source outside the chosen patients gets a row
#' of its own, marked "(source)". `timeline_data()` gives the data frames drawn.
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param x An epidemic curve from [epidemic_curve()].
#' @param by,probs As in [epidemic_curve()] and [colonisation_days()].
#' @param pids Patients to show (ids, or `"id#stay"` for a stay of a
#'   readmitted patient).
#' @param cluster The number of one cluster of [clusters()] to show, in
#'   place of `pids`.
#' @param cluster_prob The `min_prob` of [clusters()].
#' @param main Title.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
#' @param ... Not used.
#' @return `plot_epidemic_curve()` and `plot_timeline()`: ggplot objects
#'   (printing them draws them). `timeline_data()`: a list of data frames
#'   `patients` (`patient` row, `label`, the id columns, `y`, `adm`, `dis`,
#'   `chosen`), `swabs` (`label`, `y`, `day`, `result`), `days` (`label`, `y`,
#'   `p_colonised`, `median`, `lower`, `upper`) and `links` (`from`, `to`,
#'   `y`, `yend`, `day`, `probability`), days in the user's form.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' plot_epidemic_curve(fit, by = "week")
#' plot_timeline(fit, cluster = 1)
#' @name time-plots
NULL

#' @rdname time-plots
#' @export
plot_epidemic_curve <- function(fit, by = c("week", "day"), probs = c(0.025, 0.975),
                                main = "Epidemic curve", burnin = NULL, thin = NULL) {
  by <- arg_choice(by, c("week", "day"), "by")
  draw_epidemic_curve(epidemic_curve(fit, by = by, probs = probs, burnin = burnin, thin = thin),
                      fit$data, main)
}

#' @rdname time-plots
#' @export
plot.velquor_epidemic_curve <- function(x, main = "Epidemic curve", ...) {
  print(draw_epidemic_curve(x, NULL, main))
  invisible(x)
}

series_titles <- c(importations = "importations", acquisitions = "acquisitions",
                   colonised_present = "colonised patients present")

draw_epidemic_curve <- function(curve, data, main) {
  probs <- attr(curve, "probs")
  curve <- as.data.frame(unclass(curve))
  by <- if (nrow(curve) > 1 && any(curve$end != curve$start)) "week" else "day"
  curve$series <- factor(series_titles[as.character(curve$series)], levels = series_titles)
  dated <- inherits(curve$start, "Date")
  # Each period drawn at its middle.
  curve$x <- curve$start + (curve$end - curve$start) / 2
  p <- ggplot2::ggplot(curve, ggplot2::aes(.data$x)) +
    ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower, ymax = .data$upper, fill = .data$series),
                         alpha = 0.3) +
    ggplot2::geom_line(ggplot2::aes(y = .data$mean, colour = .data$series), linewidth = 0.5) +
    ggplot2::facet_wrap(ggplot2::vars(.data$series), ncol = 1, scales = "free_y") +
    ggplot2::scale_colour_manual(values = series_colours, guide = "none") +
    ggplot2::scale_fill_manual(values = series_colours, guide = "none") +
    ggplot2::labs(title = main, x = if (dated) NULL else "study day",
                  y = sprintf("per %s: posterior mean and %s interval", by,
                              interval_name(probs))) +
    ggplot2::theme_bw(base_size = 10)
  breaks <- function(lim) pretty(lim, n = 10)
  if (dated) p + ggplot2::scale_x_date(breaks = breaks) else p + ggplot2::scale_x_continuous(breaks = breaks)
}

series_colours <- stats::setNames(c("#1b7837", "#b2182b", "#2166ac"), series_titles)

interval_name <- function(probs) {
  if (is.null(probs)) return("posterior")
  sprintf("%g%%", round(100 * (probs[2] - probs[1]), 1))
}

#' @rdname time-plots
#' @export
timeline_data <- function(fit, pids = NULL, cluster = NULL, probs = c(0.025, 0.975),
                          cluster_prob = 0.5, burnin = NULL, thin = NULL) {
  d <- fit$data
  if (is.null(pids) == is.null(cluster)) input_error("give either pids or cluster")
  if (!is.null(pids)) {
    chosen <- unique(chosen_rows(d, pids))
  } else {
    if (length(cluster) != 1) input_error("cluster must be the number of one cluster")
    member <- cluster_of_patients(fit, cluster_prob, burnin, thin)
    cluster <- check_cluster_numbers(cluster, max(c(0L, member), na.rm = TRUE))
    chosen <- which(member == cluster)
  }
  labels <- patient_labels(d)
  best <- most_likely_source(fit, burnin, thin)
  src <- member_rows(d, list(pid = best$source, stay = best$source_stay))
  src_of <- src[chosen]
  shown <- union(chosen, src_of[!is.na(src_of)])
  pat <- d$patients
  shown <- shown[order(pat$adm[shown], pat$dis[shown], shown)]
  y <- seq_along(shown)
  row_of <- match(seq_len(nrow(pat)), shown)
  patients <- cbind(data.frame(patient = shown, label = labels[shown]), id_columns(d, shown),
                    data.frame(y = y, adm = user_days(d, pat$adm[shown]),
                               dis = user_days(d, pat$dis[shown]), chosen = shown %in% chosen))

  tested <- which(d$tests[shown, , drop = FALSE] >= 0L, arr.ind = TRUE)
  tested <- tested[order(tested[, 1], tested[, 2]), , drop = FALSE]
  swabs <- data.frame(label = labels[shown[tested[, 1]]], y = tested[, 1],
                      day = user_days(d, tested[, 2]),
                      result = ifelse(d$tests[shown, , drop = FALSE][tested] == 1L,
                                      "positive", "negative"))

  cd <- colonisation_days(fit, probs = probs, burnin = burnin, thin = thin)[shown, , drop = FALSE]
  keep <- !is.na(cd$median)
  days <- data.frame(label = labels[shown][keep], y = y[keep], p_colonised = cd$p_colonised[keep],
                     median = cd$median[keep], lower = cd$lower[keep], upper = cd$upper[keep])

  has_src <- !is.na(src_of)
  to <- chosen[has_src]
  from <- src_of[has_src]
  links <- data.frame(from = labels[from], to = labels[to], y = row_of[from], yend = row_of[to],
                      day = cd$median[match(to, shown)],
                      probability = best$p_source[to])
  links <- links[!is.na(links$day), , drop = FALSE]
  rownames(links) <- rownames(days) <- rownames(patients) <- NULL
  list(patients = patients, swabs = swabs, days = days, links = links)
}

#' @rdname time-plots
#' @export
plot_timeline <- function(fit, pids = NULL, cluster = NULL, probs = c(0.025, 0.975),
                          cluster_prob = 0.5, main = NULL, burnin = NULL, thin = NULL) {
  tl <- timeline_data(fit, pids = pids, cluster = cluster, probs = probs,
                      cluster_prob = cluster_prob, burnin = burnin, thin = thin)
  if (is.null(main)) {
    main <- if (!is.null(cluster)) sprintf("Cluster %d", as.integer(cluster)) else "Timeline"
  }
  pts <- tl$patients
  p <- ggplot2::ggplot() +
    ggplot2::geom_segment(data = pts, ggplot2::aes(x = .data$adm, xend = .data$dis, y = .data$y,
                                                   yend = .data$y),
                          linewidth = 3.2, colour = "grey82", lineend = "butt")
  if (nrow(tl$days) > 0) {
    p <- p +
      ggplot2::geom_segment(data = tl$days,
                            ggplot2::aes(x = .data$lower, xend = .data$upper, y = .data$y,
                                         yend = .data$y, alpha = .data$p_colonised),
                            linewidth = 1.2, colour = "#b2182b") +
      ggplot2::geom_point(data = tl$days, ggplot2::aes(.data$median, .data$y,
                                                       alpha = .data$p_colonised),
                          shape = 18, size = 3, colour = "#b2182b")
  }
  if (nrow(tl$swabs) > 0) {
    p <- p + ggplot2::geom_point(data = tl$swabs,
                                 ggplot2::aes(.data$day, .data$y, fill = .data$result),
                                 shape = 21, size = 1.6, stroke = 0.4)
  }
  if (nrow(tl$links) > 0) {
    p <- p + ggplot2::geom_curve(data = tl$links,
                                 ggplot2::aes(x = .data$day, xend = .data$day, y = .data$y,
                                              yend = .data$yend, linewidth = .data$probability),
                                 curvature = 0.3, colour = "grey15",
                                 arrow = grid::arrow(length = grid::unit(1.6, "mm"),
                                                     type = "closed"))
  }
  dated <- inherits(pts$adm, "Date")
  breaks <- function(lim) pretty(lim, n = 8)
  p + ggplot2::scale_y_reverse(breaks = pts$y,
                               labels = ifelse(pts$chosen, pts$label, paste(pts$label, "(source)")),
                               expand = ggplot2::expansion(add = 0.7)) +
    ggplot2::scale_fill_manual(values = c(positive = "#b2182b", negative = "white"),
                               name = "swab", drop = FALSE) +
    ggplot2::scale_alpha_continuous(range = c(0.25, 1), limits = c(0, 1), name = "P(colonised)") +
    ggplot2::scale_linewidth_continuous(range = c(0.3, 1.2), limits = c(0, 1),
                                        name = "P(source)") +
    (if (dated) ggplot2::scale_x_date(breaks = breaks) else ggplot2::scale_x_continuous(breaks = breaks)) +
    ggplot2::labs(title = main, x = if (dated) NULL else "study day", y = NULL) +
    ggplot2::theme_bw(base_size = 10) +
    ggplot2::theme(panel.grid.minor = ggplot2::element_blank(), legend.position = "top")
}
