#' Plot the posterior transmission network
#'
#' Draws every patient that is colonised with posterior probability at least
#' `min_prob` on a time axis, one row per patient, with an arrow from each
#' likely source to the patient, its width and darkness growing with the
#' posterior probability of that transmission. Importations are marked by
#' triangles sized by their probability. A known network (for example the
#' `truth` of [simulate_ward()]) can be overlaid in red: dashed arrows for
#' its acquisitions and open triangles for its importations.
#'
#' The trace records sources and groups, not colonisation days, so the time
#' axis is either each patient's admission day or first positive screening
#' day (its admission day when it never tested positive), shown as dates
#' when the data's days are dates. Rows come in
#' blocks of each patient's most likely group, in time order.
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param time `"admission"` or `"first_positive"`.
#' @param min_prob Smallest posterior probability of a patient's colonisation
#'   or of a transmission to be drawn.
#' @param truth Optional data frame with columns `pid` and `source` (own pid
#'   for an importation, 0 or `NA` when not colonised), in the data's ids.
#' @param main Title.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; by default those of the run.
#' @return The plotted edges (a data frame as [who_colonised_whom()]),
#'   invisibly.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' plot_network(fit, truth = ward_example$truth)
#' @export
plot_network <- function(fit, time = c("admission", "first_positive"),
                         min_prob = 0.1, truth = NULL,
                         main = "Posterior transmission network",
                         burnin = NULL, thin = NULL) {
  time <- arg_choice(time, c("admission", "first_positive"), "time")
  min_prob <- check_number(min_prob, "min_prob", 0, 1)
  d <- fit$data
  n <- nrow(d$patients)
  labels <- patient_labels(d)
  day <- patient_days(d, time)
  status <- patient_status(fit, burnin, thin)
  edges <- acquisition_edges(fit, burnin, thin)
  edges <- edges[edges$probability >= min_prob, ]
  shown <- which(1 - status$p_uncolonised >= min_prob)
  if (!is.null(truth)) truth <- truth_rows(truth, d)
  if (!is.null(truth)) shown <- union(shown, truth$patient[truth$source != 0])
  # Rows in blocks of the most likely group, each block in time order, so
  # that a cluster's arrows stay together.
  cluster <- modal_group(fit, burnin, thin)[shown]
  cluster[is.na(cluster)] <- -shown[is.na(cluster)]
  cluster_start <- stats::ave(day[shown], cluster, FUN = min)
  shown <- shown[order(cluster_start, cluster, day[shown], shown)]
  row_of <- function(p) match(p, shown)
  x_of <- function(p) day[p]

  graphics::plot(NA, xlim = range(c(1, day)), ylim = c(0.5, max(1, length(shown)) + 0.5),
                 xlab = if (time == "admission") "admission day" else "first positive day",
                 ylab = "patient", xaxt = "n", yaxt = "n", main = main)
  ticks <- pretty(range(c(1, day)))
  ticks <- ticks[ticks >= 1 & ticks == round(ticks)]
  graphics::axis(1, at = ticks, labels = format(user_days(d, ticks)))
  if (length(shown) > 0 && length(shown) <= 60) {
    graphics::axis(2, at = seq_along(shown), labels = labels[shown], las = 1, cex.axis = 0.6)
  }
  if (nrow(edges) > 0) {
    shade <- grDevices::gray(0.85 * (1 - edges$probability))
    graphics::arrows(x_of(edges$source), row_of(edges$source), x_of(edges$patient),
                     row_of(edges$patient), length = 0.06, lwd = 0.5 + 2.5 * edges$probability,
                     col = shade)
  }
  imp <- status$p_importation[shown]
  graphics::points(x_of(shown), seq_along(shown), pch = ifelse(imp >= min_prob, 17, 16),
                   cex = ifelse(imp >= min_prob, 0.6 + imp, 0.6))
  if (!is.null(truth)) draw_truth(truth, row_of, x_of)
  graphics::legend("bottomright", bty = "n", cex = 0.7,
                   legend = c("importation", "acquisition", "transmission",
                              if (!is.null(truth)) c("true importation", "true transmission")),
                   pch = c(17, 16, NA, if (!is.null(truth)) c(2, NA)),
                   lty = c(NA, NA, 1, if (!is.null(truth)) c(NA, 2)),
                   col = c("black", "black", "gray30", if (!is.null(truth)) c("red", "red")))
  out <- cbind(id_columns(d, edges$patient), id_columns(d, edges$source, prefix = "source"),
               probability = edges$probability)
  invisible(out[order(edges$patient, -edges$probability), , drop = FALSE])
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

draw_truth <- function(truth, row_of, x_of) {
  imp <- truth$patient[truth$source == truth$patient]
  acq <- truth[truth$source != 0 & truth$source != truth$patient, ]
  graphics::points(x_of(imp), row_of(imp), pch = 2, col = "red", cex = 1.4)
  if (nrow(acq) > 0) {
    graphics::arrows(x_of(acq$source), row_of(acq$source), x_of(acq$patient), row_of(acq$patient),
                     length = 0.06, lty = 2, col = "red")
  }
}

# Each patient's most frequent positive group over all kept iterations, NA
# for a patient never colonised.
modal_group <- function(fit, burnin = NULL, thin = NULL) {
  grp <- pooled(fit, "groups", burnin, thin)
  apply(grp, 2, function(g) {
    g <- g[g > 0]
    if (length(g) == 0) return(NA_integer_)
    u <- unique(g)
    u[which.max(tabulate(match(g, u)))]
  })
}

patient_days <- function(data, time) {
  adm <- data$patients$adm
  if (time == "admission") return(adm)
  pos <- data$tests == 1L
  first <- max.col(pos, "first")
  ifelse(rowSums(pos) > 0, first, adm)
}
