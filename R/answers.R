#' Posterior answers about patients and transmissions
#'
#' All answers pool the kept iterations of every chain (after the burn-in,
#' thinned; by default as the run chose, see [velquor_mcmc()]). In each
#' iteration a patient is an importation, an acquisition from one of the
#' other patients, or not colonised. Patients are named by the data's ids:
#' a column `pid` (and `stay` after `readmissions = "separate"` in
#' [ward_data()]), and the dimnames of the matrices (`"pid#stay"` for the
#' stays of a readmitted patient).
#'
#' `patient_status()` gives each patient's posterior probabilities of being
#' an importation, an acquisition or not colonised.
#'
#' `who_colonised_whom()` lists, for each patient, the sources it may have
#' acquired from, with the posterior probability of each (the probability of
#' being an acquisition from that source, so a patient's rows add up to its
#' probability of acquisition).
#'
#' `most_likely_source()` gives, per patient, the most probable status with
#' its probability and, for a patient whose most probable status is
#' acquisition, the most probable source with its probability. A patient
#' most probably imported or not colonised has no source (`NA`) and
#' `p_source` 0.
#'
#' `source_matrix()` gives the posterior probability that each patient
#' colonised each other: rows are sources (infectors), columns the patients
#' they colonised (infectees). A column adds up to the patient's probability
#' of acquisition; the diagonal is 0 (importations are in
#' `patient_status()`).
#'
#' `colonisation_counts()` summarises the posterior numbers of importations,
#' acquisitions and groups.
#'
#' `group_comembership()` gives the posterior probability that two patients
#' are colonised in the same group (on the diagonal: that the patient is
#' colonised).
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param min_prob Drop sources with a smaller posterior probability.
#' @param pids Patients to include (all by default).
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
#' @return Data frames, except `group_comembership()` and `source_matrix()`:
#'   square matrices named by patient.
#' @seealso [colonisation_days()], [epidemic_curve()] and [clusters()]: when,
#'   and in which transmission cluster.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 200, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' head(patient_status(fit))
#' head(who_colonised_whom(fit, min_prob = 0.1))
#' colonisation_counts(fit)
#' m <- source_matrix(fit)
#' m[rowSums(m) > 0.5, colSums(m) > 0.5, drop = FALSE]
#' @name answers
NULL

#' @rdname answers
#' @export
patient_status <- function(fit, burnin = NULL, thin = NULL) {
  src <- kept_values(fit, "sources", burnin, thin)
  n <- nrow(fit$data$patients)
  share <- function(which) {
    out <- numeric(n)
    by_patient <- rowsum(src$count[which], src$patient[which])
    out[as.integer(rownames(by_patient))] <- by_patient[, 1]
    out / attr(src, "total")
  }
  imp <- share(src$value == src$patient)
  none <- share(src$value == 0L)
  cbind(id_columns(fit$data, seq_len(n)),
        data.frame(p_importation = imp, p_acquisition = 1 - imp - none,
                   p_uncolonised = none, row.names = NULL))
}

#' @rdname answers
#' @export
who_colonised_whom <- function(fit, min_prob = 0, burnin = NULL, thin = NULL) {
  min_prob <- check_number(min_prob, "min_prob", 0, 1)
  edges <- acquisition_edges(fit, burnin, thin)
  edges <- edges[edges$probability >= min_prob, ]
  edges <- edges[order(edges$patient, -edges$probability), ]
  out <- cbind(id_columns(fit$data, edges$patient),
               id_columns(fit$data, edges$source, prefix = "source"),
               probability = edges$probability)
  rownames(out) <- NULL
  out
}

#' @rdname answers
#' @export
most_likely_source <- function(fit, burnin = NULL, thin = NULL) {
  status <- patient_status(fit, burnin, thin)
  probs <- as.matrix(status[c("p_importation", "p_acquisition", "p_uncolonised")])
  best <- max.col(probs, "first")
  edges <- acquisition_edges(fit, burnin, thin)
  edges <- edges[order(edges$patient, -edges$probability), ]
  top <- edges[!duplicated(edges$patient), ]
  n <- nrow(status)
  at <- match(seq_len(n), top$patient)
  # Only a patient most likely to be an acquisition is given a source.
  at[best != 2L] <- NA
  cbind(id_columns(fit$data, seq_len(n)),
        data.frame(status = c("importation", "acquisition", "uncolonised")[best],
                   p_status = probs[cbind(seq_len(n), best)], row.names = NULL),
        id_columns(fit$data, top$source[at], prefix = "source"),
        p_source = ifelse(is.na(at), 0, top$probability[at]))
}

#' @rdname answers
#' @export
source_matrix <- function(fit, burnin = NULL, thin = NULL) {
  edges <- acquisition_edges(fit, burnin, thin)
  labels <- patient_labels(fit$data)
  n <- length(labels)
  m <- matrix(0, n, n, dimnames = list(source = labels, patient = labels))
  m[cbind(edges$source, edges$patient)] <- edges$probability
  m
}

#' @rdname answers
#' @export
colonisation_counts <- function(fit, burnin = NULL, thin = NULL) {
  d <- pooled(fit, "draws", burnin, thin)[, c("n_imports", "n_acq", "n_groups"), drop = FALSE]
  q <- apply(d, 2, stats::quantile, probs = c(0.025, 0.5, 0.975), names = FALSE)
  data.frame(count = colnames(d), mean = colMeans(d), median = q[2, ],
             q2.5 = q[1, ], q97.5 = q[3, ], row.names = NULL)
}

#' @rdname answers
#' @export
group_comembership <- function(fit, pids = NULL, burnin = NULL, thin = NULL) {
  labels <- patient_labels(fit$data)
  rows <- NULL
  if (!is.null(pids)) {
    rows <- patient_rows(fit$data, pids)
    if (anyNA(rows)) {
      input_error(sprintf("unknown pids: %s",
                          paste(utils::head(id_key(pids)[is.na(rows)], 10), collapse = ", ")))
    }
    labels <- labels[rows]
  }
  grp <- pooled_patients(fit, "groups", rows, burnin, thin)
  n <- length(labels)
  together <- matrix(0, n, n, dimnames = list(labels, labels))
  for (it in seq_len(nrow(grp))) {
    g <- grp[it, ]
    member <- which(g > 0)
    for (idx in split(member, g[member])) together[idx, idx] <- together[idx, idx] + 1
  }
  together / max(1, nrow(grp))
}

# Every (patient, source) pair seen as an acquisition, in patient rows,
# with its posterior probability.
acquisition_edges <- function(fit, burnin = NULL, thin = NULL) {
  src <- kept_values(fit, "sources", burnin, thin)
  n <- nrow(fit$data$patients)
  acq <- src$value > 0L & src$value <= n & src$value != src$patient
  data.frame(patient = src$patient[acq], source = src$value[acq],
             probability = src$count[acq] / attr(src, "total"))
}
