# A fit built by hand from its chains' networks, for answers whose values
# can be written down. `sources` and `days` are matrices (iterations by
# patients, in the sampler's numbering: a source is a patient's row, its own
# row for an importation, 0 when not colonised; a day is a study day, 0 when
# not colonised) or lists of them, one per chain. Groups default to the
# transmission chain's importation; the draws hold the counts of each
# iteration and placeholder parameters.
fit_with_days <- function(data, sources, days, groups = NULL, burnin = 0, thin = 1) {
  as_chains <- function(x) if (is.list(x)) x else list(x)
  sources <- as_chains(sources)
  days <- as_chains(days)
  groups <- if (is.null(groups)) lapply(sources, transmission_roots) else as_chains(groups)
  stopifnot(length(sources) == length(days), length(sources) == length(groups))
  labels <- patient_labels(data)
  runs <- Map(function(src, day, grp) {
    src <- as_patient_matrix(src, labels)
    day <- as_patient_matrix(day, labels)
    grp <- as_patient_matrix(grp, labels)
    stopifnot(identical(dim(src), dim(day)), identical(dim(src), dim(grp)))
    own <- src == col(src)
    draws <- cbind(matrix(0.5, nrow(src), 6), rowSums(own), rowSums(src > 0 & !own),
                   rowSums(grp == col(grp)), -10)
    colnames(draws) <- trace_columns
    list(iteration = seq_len(nrow(src)), draws = draws, sources = src, groups = grp,
         days = day, trace = NA_character_)
  }, sources, days, groups)
  iter <- nrow(runs[[1]]$sources)
  new_velquor_fit(runs, data, start = NULL,
                  settings = list(genetic_model = "IS", augmode = NA_integer_, iter = iter,
                                  burnin = burnin, thin = thin, out_dir = NA_character_))
}

as_patient_matrix <- function(x, labels) {
  x <- matrix(as.integer(x), ncol = length(labels))
  colnames(x) <- labels
  x
}

# A ward of patients with the given stays, one positive swab on the first
# patient's admission (the data need one), ids 1..n unless given.
ward_of_stays <- function(adm, dis, pid = seq_along(adm), ...) {
  ward_data(data.frame(pid = pid, adm = adm, dis = dis),
            data.frame(pid = pid[1], day = adm[1], result = 1), ...)
}
