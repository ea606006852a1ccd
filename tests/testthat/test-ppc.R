# Six patients over 20 days (the stays and network of plot_fit(): 1
# imported on day 2 colonises 2 and 3, 4 imported on day 10 colonises 5, 6
# never colonised; groups {A, B, C} and {D, E}), five sequences, two of A.
# Pairs: A-A within a patient (1); A-B twice and D-E within a cluster (3,
# 5, 2); six between the clusters (40, 41, 50, 51, 60, 70).
ppc_fit <- function(model = "IS", params = NULL, chains = 1) {
  d <- ward_data(data.frame(pid = c("A", "B", "C", "D", "E", "F"),
                            adm = c(1, 3, 6, 9, 11, 2), dis = c(9, 12, 15, 18, 20, 19)),
                 data.frame(pid = c("A", "B", "C", "C", "D", "E", "F"),
                            day = c(3, 7, 7, 10, 11, 14, 4), result = c(1, 1, 0, 1, 1, 1, 0)),
                 sequences = c("A", "A", "B", "D", "E"),
                 distance = matrix(c(0, 1, 3, 40, 50,
                                     1, 0, 5, 41, 51,
                                     3, 5, 0, 60, 70,
                                     40, 41, 60, 0, 2,
                                     50, 51, 70, 2, 0), 5))
  src <- matrix(c(1, 1, 2, 4, 4, 0), 10, 6, byrow = TRUE)
  src[8:10, 3] <- 1
  days <- matrix(c(2, 5, 8, 10, 12, 0), 10, 6, byrow = TRUE)
  fit <- fit_with_days(d, rep(list(src), chains), rep(list(days), chains))
  fit$settings$genetic_model <- model
  for (k in seq_along(fit$chains)) {
    for (p in names(params)) fit$chains[[k]]$draws[, p] <- params[[p]]
  }
  fit
}

rows_of <- function(x, statistic) x[x$statistic == statistic, , drop = FALSE]

test_that("the observed statistics of a small study are counted as written", {
  set.seed(1)
  x <- ppc(ppc_fit(), n = 20)
  expect_s3_class(x, "velquor_ppc")
  week <- rows_of(x, "positives_per_week")
  expect_equal(week$observed, c(2, 3, 0))
  expect_equal(week$label, c("1", "8", "15"))
  expect_equal(rows_of(x, "share_ever_positive")$observed, 5 / 6)
  first <- rows_of(x, "first_positive_day")
  expect_equal(first$label, c("A", "B", "C", "D", "E"))
  expect_equal(first$observed, c(3, 7, 10, 11, 14))
  # Bins 0, 1, 2-3, 4-7, 8-15, 16-31, 32-63, 64+.
  bins <- c("0", "1", "2-3", "4-7", "8-15", "16-31", "32-63", "64+")
  within_patient <- rows_of(x, "distance_within_patient")
  expect_equal(within_patient$label, bins)
  expect_equal(within_patient$observed, c(0, 1, 0, 0, 0, 0, 0, 0))
  expect_equal(rows_of(x, "distance_within_cluster")$observed, c(0, 0, 2, 1, 0, 0, 0, 0))
  expect_equal(rows_of(x, "distance_between_clusters")$observed, c(0, 0, 0, 0, 0, 0, 5, 1))
  means <- rows_of(x, "mean_distance")
  expect_equal(means$label, c("within patient", "within cluster", "between clusters"))
  expect_equal(means$observed, c(1, 10 / 3, 52))
  expect_equal(attr(x, "clusters")$cluster, c(1L, 1L, 2L, 2L))
  expect_equal(attr(x, "clusters")$pid, c("A", "B", "D", "E"))
  # Bands hold their mean, and `inside` says where the observed value is.
  ok <- !is.na(x$lower)
  expect_true(all(x$lower[ok] <= x$mean[ok] & x$mean[ok] <= x$upper[ok]))
  expect_equal(x$inside[ok], x$observed[ok] >= x$lower[ok] & x$observed[ok] <= x$upper[ok])
  expect_true(all(x$studies[x$statistic != "first_positive_day"] == 20))
  expect_output(print(x), "Posterior predictive check \\(IS\\): 20 studies")
})

test_that("a kind of pair the study does not hold has no rows, and a model without sequences no distances", {
  fit <- ppc_fit()
  # Groups never shared: every sequenced patient a cluster of its own.
  fit$chains[[1]]$groups <- compact_matrix(as_patient_matrix(matrix(1:6, 10, 6, byrow = TRUE),
                                                             patient_labels(fit$data)))
  set.seed(2)
  x <- ppc(fit, n = 10)
  expect_false("distance_within_cluster" %in% x$statistic)
  expect_equal(rows_of(x, "mean_distance")$label, c("within patient", "between clusters"))
  fit$settings$genetic_model <- "none"
  set.seed(2)
  x <- ppc(fit, n = 10)
  expect_equal(unique(x$statistic),
               c("positives_per_week", "share_ever_positive", "first_positive_day"))
  studies <- posterior_predict(fit, 3)
  expect_true(all(vapply(studies, function(s) length(s$seq_row) == 0 && nrow(s$distance) == 0,
                         logical(1))))
})

test_that("studies keep the ward's stays, swab days and sequences, and a seed repeats them", {
  fit <- ppc_fit(chains = 2)
  for (network in c("fresh", "draw")) {
    set.seed(4)
    a <- posterior_predict(fit, n = 7, network = network)
    set.seed(4)
    expect_identical(posterior_predict(fit, n = 7, network = network), a)
    expect_length(a, 7)
    expect_equal(attr(a, "network"), network)
    for (s in a) {
      expect_s3_class(s, "ward_data")
      expect_identical(s$patients, fit$data$patients)
      expect_equal(s$tests < 0, fit$data$tests < 0)
      # On the draw's network every sequence; on a fresh one those of the
      # sequenced patients with a positive result.
      positive <- rowSums(s$tests == 1) > 0
      kept <- if (network == "draw") TRUE else positive[fit$data$seq_row]
      expect_identical(s$seq_row, fit$data$seq_row[kept])
      expect_identical(s$seq_pid, fit$data$seq_pid[kept])
      expect_equal(dim(s$distance), rep(length(s$seq_row), 2))
      expect_true(all(s$distance == t(s$distance)) && all(diag(s$distance) == 0))
      expect_true(is.integer(s$distance) && all(s$distance >= 0))
    }
  }
  # A study is data the sampler takes as it takes the ward's own.
  set.seed(9)
  study <- posterior_predict(ppc_fit(params = list(p = 0.6, z = 0.9, beta = 0.2)), n = 1)[[1]]
  expect_no_warning(velquor_mcmc(study, iter = 50, chains = 1, quiet = TRUE,
                                 out_dir = withr::local_tempdir()))
  # Without replacement while the chains hold enough draws.
  draws <- attr(posterior_predict(fit, n = 20), "draws")
  expect_equal(nrow(unique(draws)), 20)
  expect_equal(sort(unique(draws$chain)), 1:2)
  expect_equal(nrow(attr(posterior_predict(fit, n = 30), "draws")), 30)
  set.seed(5)
  x <- ppc(fit, n = 15)
  set.seed(5)
  expect_identical(ppc(fit, n = 15), x)
  expect_equal(nrow(attr(posterior_predict(fit, n = 5, burnin = 8), "draws")), 5)
  expect_true(all(attr(posterior_predict(fit, n = 5, burnin = 8), "draws")$iteration > 8))
})

test_that("studies follow the model's law on the draw's network or a fresh one", {
  # Swabs from the colonisation day on are positive with probability z.
  set.seed(6)
  held <- posterior_predict(ppc_fit(params = list(z = 1)), n = 3, network = "draw")
  for (s in held) expect_equal(s$tests, ppc_fit()$data$tests)
  none <- posterior_predict(ppc_fit(params = list(z = 0)), n = 3, network = "draw")
  for (s in none) expect_false(any(s$tests == 1))
  # A fresh network: everyone imported (p = 1) or no one colonised (p = 0).
  swabs <- ppc_fit()$data$tests >= 0
  all_in <- posterior_predict(ppc_fit(params = list(p = 1, z = 1)), n = 3)
  for (s in all_in) expect_true(all(s$tests[swabs] == 1))
  nobody <- posterior_predict(ppc_fit(params = list(p = 0, z = 1)), n = 3)
  for (s in nobody) expect_false(any(s$tests == 1) || length(s$seq_row) > 0)
  # A sequenced patient the draw leaves uncolonised carries a strain of its own.
  fit <- ppc_fit(params = list(gamma = 1, gamma_G = 1e-6))
  fit$chains[[1]]$days <- compact_matrix(as_patient_matrix(matrix(c(2, 0, 8, 0, 12, 0), 10, 6, byrow = TRUE),
                                                           patient_labels(fit$data)))
  fit$chains[[1]]$groups <- compact_matrix(as_patient_matrix(matrix(c(1, 0, 1, 0, 4, 0), 10, 6, byrow = TRUE),
                                                             patient_labels(fit$data)))
  for (s in posterior_predict(fit, n = 3, network = "draw")) {
    expect_equal(s$distance[1, 2], 0L)
    expect_true(all(s$distance[lower.tri(s$distance)][-1] > 100))
  }
  # Distances on the draw's groups: one group's pairs at 0 (gamma = 1), and
  # under TD two patients of one group as far as two groups.
  cases <- list(list(model = "IS", close = c(TRUE, TRUE, TRUE)),
                list(model = "TD", close = c(TRUE, FALSE, FALSE)))
  for (case in cases) {
    fit <- ppc_fit(case$model, params = list(gamma = 1, gamma_G = 1e-6, tpar = 1e-6))
    for (s in posterior_predict(fit, n = 3, network = "draw")) {
      d <- s$distance
      # A-A, A-B, D-E close (or not); every pair across groups far.
      expect_equal(c(d[1, 2], d[1, 3], d[4, 5]) == 0, case$close, info = case$model)
      expect_true(all(d[1:3, 4:5] > 100), info = case$model)
    }
  }
})

test_that("posterior_predict() and ppc() refuse what they cannot use", {
  fit <- ppc_fit()
  no_days <- fit
  no_days$chains[[1]]$days <- NULL
  bad_model <- fit
  bad_model$settings$genetic_model <- "XX"
  cases <- list(
    list(quote(posterior_predict(list())), "fit must be a velquor_fit"),
    list(quote(posterior_predict(fit, n = 0)), "n"),
    list(quote(posterior_predict(fit, n = 2.5)), "n"),
    list(quote(posterior_predict(fit, network = "new")), "network"),
    list(quote(posterior_predict(no_days, network = "draw")), "no colonisation days"),
    list(quote(posterior_predict(fit, burnin = 10)), "burnin"),
    list(quote(posterior_predict(bad_model)), "genetic_model"),
    list(quote(ppc(no_days)), "no colonisation days"),
    list(quote(ppc(fit, probs = c(0.9, 0.1))), "probs"),
    list(quote(ppc(fit, min_prob = 0)), "min_prob"),
    list(quote(plot(ppc(fit, n = 5), statistic = "median")), "statistic must be among"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "velquor_input_error",
                 info = deparse(case[[1]]))
  }
  # Without a genetic term to check, a fit with no days still has its screening checked.
  no_days$settings$genetic_model <- "none"
  expect_s3_class(ppc(no_days, n = 5), "velquor_ppc")
})

test_that("the plot draws the check's rows, marking the observed values outside their band", {
  set.seed(7)
  x <- ppc(ppc_fit(), n = 20)
  x$inside[1] <- FALSE
  p <- draw_ppc(x, NULL, "check")
  expect_s3_class(p, "ggplot")
  expect_equal(nrow(p$data), nrow(x))
  expect_equal(p$data$observed, x$observed)
  expect_equal(p$data$where[1], "outside the band")
  expect_equal(as.character(unique(p$data$panel)), unname(ppc_titles[unique(x$statistic)]))
  one <- draw_ppc(x, "mean_distance", "check")
  expect_equal(one$data$label, c("within patient", "within cluster", "between clusters"))
  expect_silent(ggplot2::ggplot_build(p))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(x), x)
})

test_that("on wards simulated under TD the distances within a patient flag an IS fit, not a TD fit", {
  prior <- velquor_prior(beta_mean = 0.02, gamma_mean = 0.1, gamma_G_mean = 0.01, tpar_mean = 0.5)
  # Two sequences of each of 40 patients; one patient's pairs at mean 4, two
  # patients' of one group at 11.5. (bench/ppc_calibration.R gives the rates.)
  for (seed in c(2, 4)) {
    set.seed(seed)
    sim <- simulate_ward(num_patients = 100, studyspan = 80, beta = 0.02, gamma = 0.2,
                         gamma_G = 0.01, tpar = 0.4, genetic_model = "TD", n_sequences = 40,
                         sequences_per_patient = 2)
    inside <- vapply(c("IS", "TD"), function(model) {
      fit <- velquor_mcmc(sim$data, iter = 1500, genetic_model = model, chains = 1, seed = seed,
                          prior = prior, out_dir = withr::local_tempdir(), quiet = TRUE)
      set.seed(seed)
      x <- suppressWarnings(ppc(fit, n = 100))
      x$inside[x$statistic == "mean_distance" & x$label == "within patient"]
    }, logical(1))
    expect_equal(inside, c(IS = FALSE, TD = TRUE), info = paste("seed", seed))
  }
})
