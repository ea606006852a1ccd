#' Simulate a ward study from the model
#'
#' Draws a synthetic study with R's random numbers (set a seed first for a
#' reproducible one): admissions spread uniformly over the study and stays
#' of about `mean_stay` days; each patient is an importation with
#' probability `p`; every day, each patient on the ward who is not yet
#' colonised acquires with probability `1 - exp(-beta * C)`, where `C` is the
#' colonised population of the day (importations from their admission day,
#' acquisitions from the day after their acquisition), from a source chosen
#' uniformly among them; screening on admission and then every
#' `screen_every` days detects a colonised patient with probability `z`, with
#' no false positives; `n_sequences` patients with a positive result are
#' sequenced, with pairwise distances drawn from the geometric laws of the
#' genetic model.
#'
#' Groups: under `"IS"` every importation founds a group of its own with
#' probability `tpar`, or else joins the group of an importation admitted
#' before it; under `"TD"` every importation founds its own group. An
#' acquisition takes the group of its source. A pair of sequences in one
#' group is at a distance with success probability `gamma` (under `"TD"`,
#' `gamma * tpar` when they come from different patients), a pair across
#' groups with `gamma_G`.
#'
#' @param num_patients Number of patients.
#' @param n_patients Deprecated name of `num_patients`, kept for one release
#'   (it warns with class `deprecatedWarning`).
#' @param studyspan Number of study days.
#' @param p,z,beta,gamma,gamma_G,tpar Model parameters, within the model's
#'   support (see [velquor_prior()]): `p` and `z` from 0 to 1, `beta > 0`,
#'   `gamma` and `gamma_G` in (0, 1), `tpar` in (0, 1) under `"IS"` and
#'   `gamma * tpar < 1` under `"TD"`.
#' @param genetic_model `"IS"`, `"TD"` or `"none"` (no sequences; every
#'   importation founds its own group).
#' @param n_sequences Number of sequenced patients (fewer when fewer patients
#'   have a positive result).
#' @param mean_stay Mean length of stay in days.
#' @param screen_every Days between screening tests.
#' @param sequences_per_patient Number of sequences taken from each
#'   sequenced patient (pairs of one patient's sequences are what tells
#'   `"TD"` from `"IS"` apart).
#' @return An object of class `velquor_sim`: a list with `data` (a
#'   [ward_data()] object), `truth` (data frame `pid`, `adm`, `dis`,
#'   `coltime`, `source`, `group`, `imported`; a valid starting network),
#'   `params` and `genetic_model`.
#' @examples
#' set.seed(1)
#' sim <- simulate_ward(num_patients = 60, studyspan = 50, n_sequences = 10)
#' sim
#' table(imported = sim$truth$imported, colonised = sim$truth$coltime > 0)
#' @export
simulate_ward <- function(num_patients = 150, studyspan = 120, p = 0.1, z = 0.8,
                          beta = 0.01, gamma = 0.1, gamma_G = 0.01, tpar = 0.5,
                          genetic_model = c("IS", "TD", "none"), n_sequences = 40,
                          mean_stay = 8, screen_every = 3, sequences_per_patient = 1,
                          n_patients) {
  if (!missing(n_patients)) {
    deprecated_warning("simulate_ward(): n_patients is now num_patients")
    if (!missing(num_patients)) input_error("give num_patients only, not n_patients too")
    num_patients <- n_patients
  }
  genetic_model <- arg_choice(genetic_model, c("IS", "TD", "none"), "genetic_model")
  n <- check_count(num_patients, "num_patients", min = 1)
  span <- check_count(studyspan, "studyspan", min = 1)
  # The study's results matrix holds a cell per patient and day.
  if (as.double(n) * span > 1e8) {
    input_error(sprintf("num_patients x studyspan (the cells of the results matrix) must be at most 1e8, not %s",
                        format_count(as.double(n) * span)))
  }
  p <- check_number(p, "p", 0, 1)
  z <- check_number(z, "z", 0, 1)
  beta <- check_number(beta, "beta", 0)
  gamma <- check_number(gamma, "gamma")
  gamma_G <- check_number(gamma_G, "gamma_G")
  tpar <- check_number(tpar, "tpar")
  # The rates where the exact kernel's priors put them (see velquor_prior()).
  problem <- rate_support_problem(beta, gamma, gamma_G, tpar, genetic_model)
  if (!is.null(problem)) input_error(problem)
  n_sequences <- check_count(n_sequences, "n_sequences")
  mean_stay <- check_number(mean_stay, "mean_stay", 1, 1e4)
  screen_every <- check_count(screen_every, "screen_every", min = 1)
  per_patient <- check_count(sequences_per_patient, "sequences_per_patient", min = 1)
  adm <- sort(sample.int(span, n, replace = TRUE))
  dis <- pmin(adm + stats::rpois(n, mean_stay - 1), span)
  pat <- data.frame(pid = seq_len(n), adm = adm, dis = dis)
  swabs <- screening_days(pat, span, screen_every)

  params <- c(p = p, z = z, beta = beta, gamma = gamma, gamma_G = gamma_G, tpar = tpar)
  net <- simulate_network(pat, span, params, genetic_model)
  tests <- simulate_tests(swabs, net$coltime, z)
  # Sequences of patients with a positive result, chosen at random.
  seq_row <- distance <- NULL
  if (genetic_model != "none") {
    seq_row <- rep(choose_sequenced(tests, n_sequences), each = per_patient)
    distance <- simulate_distances(seq_row, net$group, params, genetic_model)
  }
  at <- which(t(swabs))
  results <- data.frame(pid = (at - 1L) %/% span + 1L, day = (at - 1L) %% span + 1L,
                        result = t(tests)[at])
  data <- ward_data(pat, results, seq_row, distance, studyspan = span)
  truth <- data.frame(pat, coltime = net$coltime, source = net$source,
                      group = net$group, imported = as.integer(net$imported))
  structure(list(data = data, truth = truth, params = params,
                 genetic_model = genetic_model),
            class = "velquor_sim")
}

#' @export
print.velquor_sim <- function(x, ...) {
  tr <- x$truth
  cat(sprintf("Simulated ward study (%s): %d importations, %d acquisitions, %d groups\n",
              x$genetic_model, sum(tr$imported == 1), sum(tr$coltime > 0 & tr$imported == 0),
              length(unique(tr$group[tr$group > 0]))))
  cat("  parameters:", paste(names(x$params), signif(x$params, 3), sep = " = ",
                             collapse = ", "), "\n")
  print(x$data)
  invisible(x)
}

# The forward model on given stays, shared by simulate_ward() and
# posterior_predict(): one law of the network, the screening and the
# distances, drawn in this order.

# A new network on the stays of `pat` (pid = row): importations and
# acquisitions day by day, then groups (under IS an importation founds its
# own with probability tpar; under TD and "none" always).
simulate_network <- function(pat, span, params, genetic_model) {
  net <- simulate_transmission(pat, span, params[["p"]], params[["beta"]])
  net$group <- simulate_groups(net, pat, if (genetic_model == "IS") params[["tpar"]] else 1)
  net
}

# Day by day: the colonised population of a day is fixed by the days
# before it, then each patient at risk on the ward may acquire from it.
simulate_transmission <- function(pat, span, p, beta) {
  n <- nrow(pat)
  imported <- stats::runif(n) < p
  coltime <- ifelse(imported, pat$adm, 0L)
  source <- ifelse(imported, pat$pid, 0L)
  for (d in seq_len(span)) {
    on_ward <- pat$adm <= d & d <= pat$dis
    colonised <- in_colonised_population(coltime, imported, pat$dis, d)
    at_risk <- which(on_ward & coltime == 0)
    n_col <- sum(colonised)
    if (n_col == 0 || length(at_risk) == 0) next
    hit <- at_risk[stats::runif(length(at_risk)) < 1 - exp(-beta * n_col)]
    pool <- pat$pid[colonised]
    coltime[hit] <- d
    source[hit] <- pool[sample.int(length(pool), length(hit), replace = TRUE)]
  }
  data.frame(coltime = as.integer(coltime), source = as.integer(source),
             imported = imported)
}

# Importations in order of admission found a group with probability
# `p_found`, else join the group of an importation admitted before; then
# acquisitions, in order of colonisation, inherit their source's group.
simulate_groups <- function(net, pat, p_found) {
  group <- integer(nrow(pat))
  for (i in which(net$imported)) {
    earlier <- which(net$imported & pat$adm < pat$adm[i])
    group[i] <- if (length(earlier) == 0 || stats::runif(1) < p_found) {
      pat$pid[i]
    } else {
      group[earlier[sample.int(length(earlier), 1)]]
    }
  }
  acq <- which(net$coltime > 0 & !net$imported)
  for (i in acq[order(net$coltime[acq])]) group[i] <- group[net$source[i]]
  group
}

# Swab days on admission and every `screen_every` days of the stay, as a
# patients x days matrix.
screening_days <- function(pat, span, screen_every) {
  swabs <- matrix(FALSE, nrow(pat), span)
  for (i in seq_len(nrow(pat))) swabs[i, seq(pat$adm[i], pat$dis[i], by = screen_every)] <- TRUE
  swabs
}

# Results on the swab days: a swab of a colonised patient (on or after the
# colonisation day) is positive with probability z, any other negative; -1
# where there is no swab. Uniforms are drawn patient by patient, day by
# day.
simulate_tests <- function(swabs, coltime, z) {
  at <- which(t(swabs))
  row <- (at - 1L) %/% ncol(swabs) + 1L
  day <- (at - 1L) %% ncol(swabs) + 1L
  colonised <- coltime[row] > 0 & day >= coltime[row]
  positive <- colonised & stats::runif(length(at)) < z
  tests <- matrix(-1L, nrow(swabs), ncol(swabs))
  tests[cbind(row, day)] <- as.integer(positive)
  tests
}

# Up to `n_sequences` of the patients with a positive result, in row order.
choose_sequenced <- function(tests, n_sequences) {
  positive <- which(rowSums(tests == 1L) > 0)
  positive[sort(sample.int(length(positive), min(n_sequences, length(positive))))]
}

# Pairwise distances of sequences taken from the patients of rows
# `seq_row`: geometric with success probability gamma within a group
# (under TD, gamma * tpar between two patients of one group) and gamma_G
# across groups. A patient with no group (not colonised) carries a strain
# of its own.
simulate_distances <- function(seq_row, group, params, genetic_model) {
  s <- length(seq_row)
  g <- group[seq_row]
  g[g == 0L] <- -seq_row[g == 0L]
  same_group <- outer(g, g, "==")
  q <- ifelse(same_group, params[["gamma"]], params[["gamma_G"]])
  if (genetic_model == "TD") {
    q[same_group & !outer(seq_row, seq_row, "==")] <- params[["gamma"]] * params[["tpar"]]
  }
  distance <- matrix(0L, s, s)
  lower <- lower.tri(distance)
  distance[lower] <- stats::rgeom(sum(lower), q[lower])
  distance + t(distance)
}

# Where the rates mean something: beta > 0; gamma and gamma_G, the success
# probabilities of geometric laws, in (0, 1); tpar in (0, 1) under IS (the
# chance that an importation founds a group) or, under TD, tpar > 0 with
# gamma * tpar < 1; and two isolates of one group closer than two of
# different groups: gamma_G below gamma under IS, below gamma * tpar under
# TD. NULL inside, else what is outside.
rate_support_problem <- function(beta, gamma, gamma_G, tpar, genetic_model) {
  unit <- function(x) x > 0 && x < 1
  td <- identical(genetic_model, "TD")
  within <- if (td) gamma * tpar else gamma
  bad <- c(if (!(beta > 0)) sprintf("beta (%g) must be positive", beta),
           if (!unit(gamma)) sprintf("gamma (%g) must be in (0, 1)", gamma),
           if (!unit(gamma_G)) sprintf("gamma_G (%g) must be in (0, 1)", gamma_G),
           if (td) {
             if (!(tpar > 0 && gamma * tpar < 1)) {
               sprintf("tpar (%g) must be positive with gamma * tpar (%g) below 1", tpar, gamma * tpar)
             }
           } else if (!unit(tpar)) sprintf("tpar (%g) must be in (0, 1)", tpar),
           if (genetic_model %in% c("IS", "TD") && !(gamma_G < within)) {
             sprintf("gamma_G (%g) must be below %s (%g)", gamma_G,
                     if (td) "gamma * tpar" else "gamma", within)
           })
  if (length(bad) == 0) NULL else paste(bad, collapse = "; ")
}
