#' Plot the posterior transmission network
#'
#' Draws the patients colonised with posterior probability at least
#' `min_prob` on a time axis, in bands of their transmission cluster
#' ([clusters()]: the largest first, each labelled with its number and
#' size; patients in no cluster last), each patient labelled with its id,
#' with an arrow from each likely source to the patient, its width and
#' darkness growing with the posterior probability of that transmission.
#' Importations are triangles sized by their probability. A known network
#' (for example the `truth` of [simulate_ward()]) can be overlaid in red:
#' dashed arrows for its acquisitions and open triangles for its
#' importations. `pids`, `cluster` and `from`/`to` restrict the picture to
#' some patients, some clusters or a time window; the transmissions drawn
#' are those among the patients shown.
#'
#' The time axis is each patient's posterior median colonisation day
#' (`"colonisation"`, see [colonisation_days()]; a fit without colonisation
#' days falls back to `"first_positive"`), admission day or first positive
#' screening day (its admission day when it never tested positive), as
#' dates when the data's days are dates. For a large network give the
#' device a height of about 4 pixels per patient shown and more.
#'
#' `network_data()` gives the data frames drawn.
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param time `"colonisation"`, `"admission"` or `"first_positive"`.
#' @param min_prob Smallest posterior probability of a patient's colonisation
#'   or of a transmission to be drawn.
#' @param truth Optional data frame with columns `pid` and `source` (own pid
#'   for an importation, 0 or `NA` when not colonised), in the data's ids.
#' @param main Title.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
#' @param pids Patients to show (ids, or `"id#stay"` for a stay of a
#'   readmitted patient); by default all.
#' @param cluster Numbers of the [clusters()] to show; by default all.
#' @param from,to First and last day of the time window shown (dates when
#'   the data's days are dates); by default the whole study.
#' @param cluster_prob The `min_prob` of [clusters()] that defines the
#'   bands.
#' @return `plot_network()`: a ggplot object (printing it draws it).
#'   `network_data()`: a list of data frames `nodes` (one row per patient
#'   shown: `patient` row, `label`, the id columns, `cluster` (`NA` for none),
#'   `day` (study day), `x` (the user's day), `y` (row), `p_colonised`,
#'   `p_importation`, `importation` (most likely imported)), `edges`
#'   (`from`, `to` as labels, `probability`, `x`, `y`, `xend`, `yend`) and
#'   `bands` (`cluster`, `label`, `ymin`, `ymax`, `xmin`, `xmax`).
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' plot_network(fit, truth = ward_example$truth)
#' plot_network(fit, cluster = 1)
#' @export
plot_network <- function(fit, time = c("colonisation", "admission", "first_positive"),
                         min_prob = 0.1, truth = NULL,
                         main = "Posterior transmission network",
                         burnin = NULL, thin = NULL, pids = NULL, cluster = NULL,
                         from = NULL, to = NULL, cluster_prob = 0.5) {
  net <- network_data(fit, time = time, min_prob = min_prob, truth = truth, burnin = burnin,
                      thin = thin, pids = pids, cluster = cluster, from = from, to = to,
                      cluster_prob = cluster_prob)
  nodes <- net$nodes
  n <- nrow(nodes)
  text_size <- if (n <= 60) 2.6 else if (n <= 200) 2 else 1.5
  arrow <- grid::arrow(length = grid::unit(if (n <= 200) 1.6 else 1, "mm"), type = "closed")
  p <- ggplot2::ggplot() +
    ggplot2::geom_rect(data = net$bands, ggplot2::aes(xmin = .data$xmin, xmax = .data$xmax,
                                                      ymin = .data$ymin, ymax = .data$ymax),
                       fill = rep_len(c("grey93", "white"), nrow(net$bands))) +
    ggplot2::geom_text(data = net$bands, ggplot2::aes(x = .data$xmin, y = .data$ymin,
                                                      label = .data$label),
                       hjust = -0.05, vjust = 1.2, size = 2.6, colour = "grey35",
                       fontface = "bold")
  if (nrow(net$edges) > 0) {
    p <- p + ggplot2::geom_segment(
      data = net$edges,
      ggplot2::aes(x = .data$x, y = .data$y, xend = .data$xend, yend = .data$yend,
                   linewidth = .data$probability, alpha = .data$probability),
      arrow = arrow, colour = "grey20")
  }
  if (!is.null(net$truth_edges) && nrow(net$truth_edges) > 0) {
    p <- p + ggplot2::geom_segment(
      data = net$truth_edges, ggplot2::aes(x = .data$x, y = .data$y, xend = .data$xend,
                                           yend = .data$yend),
      arrow = arrow, colour = "red", linetype = "dashed", linewidth = 0.4)
  }
  if (!is.null(net$truth_imports) && nrow(net$truth_imports) > 0) {
    p <- p + ggplot2::geom_point(data = net$truth_imports, ggplot2::aes(.data$x, .data$y),
                                 shape = 2, colour = "red", size = 3)
  }
  if (n > 0) {
    nodes$kind <- factor(ifelse(nodes$importation, "importation", "acquisition"),
                         levels = c("importation", "acquisition"))
    p <- p +
      ggplot2::geom_point(data = nodes, ggplot2::aes(.data$x, .data$y, shape = .data$kind,
                                                     size = .data$p_colonised)) +
      ggplot2::geom_text(data = nodes, ggplot2::aes(.data$x, .data$y, label = .data$label),
                         hjust = -0.25, size = text_size, colour = "grey10")
  }
  p + ggplot2::scale_shape_manual(values = c(importation = 17, acquisition = 16), drop = FALSE,
                                  name = NULL) +
    ggplot2::scale_size_continuous(range = c(0.6, 2.2), limits = c(0, 1), name = "P(colonised)") +
    ggplot2::scale_linewidth_continuous(range = c(0.2, 1.2), limits = c(0, 1),
                                        name = "P(transmission)") +
    ggplot2::scale_alpha_continuous(range = c(0.25, 1), limits = c(0, 1), guide = "none") +
    ggplot2::scale_y_reverse(breaks = NULL, expand = ggplot2::expansion(add = 0.6)) +
    time_scale(fit$data) +
    ggplot2::labs(title = main, x = net$axis, y = NULL) +
    ggplot2::theme_bw(base_size = 10) +
    ggplot2::theme(panel.grid.minor = ggplot2::element_blank(), legend.position = "top")
}

#' @rdname plot_network
#' @export
network_data <- function(fit, time = c("colonisation", "admission", "first_positive"),
                         min_prob = 0.1, truth = NULL, burnin = NULL, thin = NULL,
                         pids = NULL, cluster = NULL, from = NULL, to = NULL,
                         cluster_prob = 0.5) {
  time <- arg_choice(time, c("colonisation", "admission", "first_positive"), "time")
  min_prob <- check_number(min_prob, "min_prob", 0, 1)
  d <- fit$data
  n <- nrow(d$patients)
  labels <- patient_labels(d)
  status <- patient_status(fit, burnin, thin)
  p_col <- 1 - status$p_uncolonised
  timing <- network_days(fit, time, burnin, thin)
  day <- timing$day
  member <- cluster_of_patients(fit, cluster_prob, burnin, thin)
  if (!is.null(truth)) truth <- truth_rows(truth, d)

  shown <- which(p_col >= min_prob * (1 - 1e-12) & p_col > 0)
  if (!is.null(truth)) shown <- union(shown, truth$patient[truth$source != 0])
  if (!is.null(pids)) shown <- intersect(shown, chosen_rows(d, pids))
  if (!is.null(cluster)) {
    cluster <- check_cluster_numbers(cluster, max(c(0L, member), na.rm = TRUE))
    shown <- intersect(shown, which(member %in% cluster))
  }
  if (!is.null(from)) shown <- shown[day[shown] >= study_day_of(d, from, "from")]
  if (!is.null(to)) shown <- shown[day[shown] <= study_day_of(d, to, "to")]

  # Bands of clusters, the largest first; in a band, rows in time order.
  band <- member[shown]
  band_key <- ifelse(is.na(band), .Machine$integer.max, band)
  shown <- shown[order(band_key, day[shown], shown)]
  band <- member[shown]
  band_key <- ifelse(is.na(band), .Machine$integer.max, band)
  # A gap of one row between bands.
  y <- seq_along(shown) + cumsum(c(0L, diff(band_key) != 0))
  nodes <- cbind(data.frame(patient = shown, label = labels[shown]), id_columns(d, shown),
                 data.frame(cluster = band, day = day[shown], x = user_days(d, day[shown]),
                            y = y, p_colonised = p_col[shown],
                            p_importation = status$p_importation[shown],
                            importation = status$p_importation[shown] >=
                              status$p_acquisition[shown]))
  rownames(nodes) <- NULL
  bands <- if (length(shown) == 0) {
    data.frame(cluster = integer(0), label = character(0), ymin = numeric(0), ymax = numeric(0),
               xmin = user_days(d, integer(0)), xmax = user_days(d, integer(0)))
  } else {
    runs <- rle(band_key)
    last <- cumsum(runs$lengths)
    first <- last - runs$lengths + 1
    cl <- band[first]
    data.frame(cluster = cl,
               label = ifelse(is.na(cl), "in no cluster",
                              sprintf("cluster %d (%d)", cl, tabulate(match(member, cl),
                                                                      length(cl)))),
               ymin = y[first] - 0.5, ymax = y[last] + 0.5,
               # Across the days shown, with room on the left for the band's label.
               xmin = user_days(d, min(day[shown]) - label_room(day[shown])),
               xmax = user_days(d, max(day[shown]) + 3L))
  }

  row_of <- match(seq_len(n), shown)
  edges <- acquisition_edges(fit, burnin, thin)
  edges <- edges[edges$probability >= min_prob & !is.na(row_of[edges$patient]) &
                   !is.na(row_of[edges$source]), , drop = FALSE]
  edges <- edges[order(edges$probability), , drop = FALSE]
  edge_frame <- function(src, pat, extra = NULL) {
    out <- data.frame(from = labels[src], to = labels[pat],
                      x = user_days(d, day[src]), y = y[row_of[src]],
                      xend = user_days(d, day[pat]), yend = y[row_of[pat]])
    if (!is.null(extra)) out <- cbind(out[1:2], extra, out[-(1:2)])
    out
  }
  net <- list(nodes = nodes,
              edges = edge_frame(edges$source, edges$patient,
                                 data.frame(probability = edges$probability)),
              bands = bands, axis = timing$axis)
  if (!is.null(truth)) {
    imp <- truth$patient[truth$source == truth$patient & !is.na(row_of[truth$patient])]
    net$truth_imports <- data.frame(x = user_days(d, day[imp]), y = y[row_of[imp]])
    # A source of 0 (not colonised) has no row.
    source_row <- ifelse(truth$source > 0, row_of[pmax(truth$source, 1L)], NA)
    acq <- truth[truth$source != 0 & truth$source != truth$patient &
                   !is.na(row_of[truth$patient]) & !is.na(source_row), ]
    net$truth_edges <- edge_frame(acq$source, acq$patient)
  }
  net
}

label_room <- function(days) max(3L, as.integer(ceiling(0.12 * diff(range(days)))))

# The day each patient is placed at, in study days, and the axis title.
network_days <- function(fit, time, burnin, thin) {
  d <- fit$data
  if (time == "colonisation") {
    if (has_days(fit)) {
      cd <- colonisation_days(fit, burnin = burnin, thin = thin)
      med <- study_day_numbers(d, cd$median)
      fallback <- patient_days(d, "first_positive")
      return(list(day = ifelse(is.na(med), fallback, med),
                  axis = "colonisation day (posterior median)"))
    }
    time <- "first_positive"
  }
  list(day = patient_days(d, time),
       axis = if (time == "admission") "admission day" else "first positive day")
}

# Each patient's cluster number (NA for none).
cluster_of_patients <- function(fit, min_prob, burnin, thin) {
  out <- rep(NA_integer_, nrow(fit$data$patients))
  # A fit without colonisation days has no clusters: one band.
  if (!has_days(fit)) return(out)
  cl <- clusters(fit, min_prob = min_prob, burnin = burnin, thin = thin)
  if (nrow(cl$members) == 0) return(out)
  out[member_rows(fit$data, cl$members)] <- cl$members$cluster
  out
}

# Patient rows of a data frame of id columns (pid, and stay when the data
# have stays).
member_rows <- function(data, ids) {
  key <- id_key(ids$pid)
  pat_key <- id_key(data$patients$pid)
  if (is.null(data$patients$stay)) return(match(key, pat_key))
  match(paste(key, ids$stay, sep = "\r"), paste(pat_key, data$patients$stay, sep = "\r"))
}

chosen_rows <- function(data, pids) {
  rows <- patient_rows(data, pids)
  if (anyNA(rows)) {
    input_error(sprintf("pids: unknown patients %s",
                        paste(utils::head(id_key(pids)[is.na(rows)], 10), collapse = ", ")))
  }
  rows
}

check_cluster_numbers <- function(cluster, n_clusters) {
  if (!is.numeric(cluster) || length(cluster) == 0 || anyNA(cluster) ||
      any(cluster != round(cluster))) {
    input_error("cluster must be whole numbers, the clusters' numbers in clusters(fit)")
  }
  if (any(cluster < 1 | cluster > n_clusters)) {
    input_error(sprintf("cluster: no cluster %s (the fit has %d clusters)",
                        paste(cluster[cluster < 1 | cluster > n_clusters], collapse = ", "),
                        n_clusters))
  }
  as.integer(cluster)
}

# A user's day (a date when the data's days are dates, else a number) as a
# study day.
study_day_of <- function(data, x, name) {
  if (length(x) != 1 || is.na(x)) input_error(sprintf("%s must be one day", name))
  if (inherits(data$origin, "Date")) {
    if (is.character(x)) x <- tryCatch(as.Date(x), error = function(e) NA)
    if (!inherits(x, c("Date", "POSIXt")) || is.na(x)) {
      input_error(sprintf("%s must be a date (Date or \"YYYY-MM-DD\"), as the days are dates",
                          name))
    }
    return(as.integer(as_calendar_days(x) - data$origin) + 1L)
  }
  if (!is.numeric(x) || is.object(x)) {
    input_error(sprintf("%s must be a day number, as the days are numbered", name))
  }
  as.numeric(x) - (if (is.null(data$origin)) 1L else data$origin) + 1
}

# Days in the user's form back to study day numbers (NA stays NA).
study_day_numbers <- function(data, x) {
  origin <- if (is.null(data$origin)) 1L else data$origin
  if (inherits(origin, "Date")) return(as.integer(as.Date(x) - origin) + 1L)
  as.integer(x) - as.integer(origin) + 1L
}

# About ten ticks over the study, in dates when the days are dates.
time_scale <- function(data) {
  breaks <- function(lim) pretty(lim, n = 10)
  if (inherits(data$origin, "Date")) {
    return(ggplot2::scale_x_date(breaks = breaks, expand = ggplot2::expansion(mult = c(0.02, 0.06))))
  }
  ggplot2::scale_x_continuous(breaks = breaks, expand = ggplot2::expansion(mult = c(0.02, 0.06)))
}

# A known network in patient rows: `patient`, and `source` 0 when not
# colonised.
truth_rows <- function(truth, data) {
  patient <- patient_rows(data, truth$pid)
  source <- patient_rows(data, truth$source)
  source[is.na(truth$source) | (is.na(source) & id_key(truth$source) == "0")] <- 0L
  keep <- !is.na(patient) & !is.na(source)
  data.frame(patient = patient[keep], source = source[keep])
}

patient_days <- function(data, time) {
  adm <- data$patients$adm
  if (time == "admission") return(adm)
  pos <- data$tests == 1L
  first <- max.col(pos, "first")
  ifelse(rowSums(pos) > 0, first, adm)
}
