#' Posterior answers about patients and transmissions
#'
#' All answers pool the kept iterations of every chain. In each iteration a
#' patient is an importation when its source is its own pid, not colonised
#' when its source is 0, and an acquisition from that source otherwise.
#'
#' `patient_status()` gives each patient's posterior probabilities of being
#' an importation, an acquisition or not colonised.
#'
#' `who_colonised_whom()` lists, for each patient, the sources it may have
#' acquired from, with the posterior probability of each (the probability of
#' being an acquisition from that source, so a patient's rows add up to its
#' probability of acquisition).
#'
#' `most_likely_source()` gives, per patient, the most probable status and,
#' for acquisitions, the most probable source.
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
#' @return Data frames, except `group_comembership()`: a square matrix with
#'   the pids as dimnames.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 200, n_aug = 20,
#'                     chains = 1, quiet = TRUE)
#' head(patient_status(fit))
#' head(who_colonised_whom(fit, min_prob = 0.1))
#' colonisation_counts(fit)
#' @name answers
NULL

#' @rdname answers
#' @export
patient_status <- function(fit) {
  src <- pooled(fit, "sources")
  pid <- fit$data$patients$pid
  imp <- colMeans(src == rep(pid, each = nrow(src)))
  none <- colMeans(src == 0L)
  data.frame(pid = pid, p_importation = imp, p_acquisition = 1 - imp - none,
             p_uncolonised = none, row.names = NULL)
}

#' @rdname answers
#' @export
who_colonised_whom <- function(fit, min_prob = 0) {
  src <- pooled(fit, "sources")
  pid <- fit$data$patients$pid
  n <- length(pid)
  patient <- col(src)
  from <- match(src, pid)
  acq <- !is.na(from) & from != patient
  key <- (patient[acq] - 1) * n + (from[acq] - 1)
  runs <- rle(sort(key))
  out <- data.frame(pid = pid[runs$values %/% n + 1],
                    source = pid[runs$values %% n + 1],
                    probability = runs$lengths / nrow(src))
  out <- out[out$probability >= min_prob, ]
  out <- out[order(match(out$pid, pid), -out$probability), ]
  rownames(out) <- NULL
  out
}

#' @rdname answers
#' @export
most_likely_source <- function(fit) {
  status <- patient_status(fit)
  probs <- as.matrix(status[c("p_importation", "p_acquisition", "p_uncolonised")])
  edges <- who_colonised_whom(fit)
  top <- edges[!duplicated(edges$pid), ]
  at <- match(status$pid, top$pid)
  data.frame(pid = status$pid,
             status = c("importation", "acquisition", "uncolonised")[max.col(probs, "first")],
             source = top$source[at], p_source = ifelse(is.na(at), 0, top$probability[at]))
}

#' @rdname answers
#' @export
colonisation_counts <- function(fit) {
  d <- pooled(fit, "draws")[, c("n_imports", "n_acq", "n_groups"), drop = FALSE]
  q <- apply(d, 2, stats::quantile, probs = c(0.025, 0.5, 0.975), names = FALSE)
  data.frame(count = colnames(d), mean = colMeans(d), median = q[2, ],
             q2.5 = q[1, ], q97.5 = q[3, ], row.names = NULL)
}

#' @rdname answers
#' @export
group_comembership <- function(fit, pids = NULL) {
  grp <- pooled(fit, "groups")
  pid <- fit$data$patients$pid
  if (!is.null(pids)) {
    unknown <- setdiff(pids, pid)
    if (length(unknown) > 0) {
      input_error(sprintf("unknown pids: %s", paste(utils::head(unknown, 10), collapse = ", ")))
    }
    grp <- grp[, match(pids, pid), drop = FALSE]
    pid <- pids
  }
  n <- length(pid)
  together <- matrix(0, n, n, dimnames = list(pid, pid))
  for (it in seq_len(nrow(grp))) {
    g <- grp[it, ]
    member <- which(g > 0)
    for (idx in split(member, g[member])) together[idx, idx] <- together[idx, idx] + 1
  }
  together / max(1, nrow(grp))
}

# One chain's matrices stacked over all chains.
pooled <- function(fit, what) {
  do.call(rbind, lapply(fit$chains, `[[`, what))
}
