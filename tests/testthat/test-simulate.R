test_that("the true network is a valid starting network of its own data", {
  for (model in c("IS", "TD", "none")) {
    set.seed(11)
    sim <- simulate_ward(num_patients = 200, studyspan = 100, beta = 0.02,
                         genetic_model = model)
    net <- sim$truth[c("pid", "coltime", "source", "group")]
    expect_silent(check_start(sim$data, net))
    expect_equal(sim$truth$imported == 1, sim$truth$source == sim$truth$pid)
    expect_true(all(sim$truth$coltime[sim$truth$imported == 1] ==
                      sim$truth$adm[sim$truth$imported == 1]))
    expect_s3_class(sim$data, "ward_data")
    expect_output(print(sim), sprintf("Simulated ward study \\(%s\\)", model))
  }
})

test_that("with no genetic model the study holds no sequences, and the old patients' name still works", {
  set.seed(3)
  sim <- simulate_ward(num_patients = 60, studyspan = 40, genetic_model = "none")
  expect_length(sim$data$seq_pid, 0)
  # Under "none" no group is joined: each importation founds its own.
  tr <- sim$truth
  expect_equal(tr$group[tr$imported == 1], tr$pid[tr$imported == 1])
  set.seed(3)
  expect_warning(old <- simulate_ward(n_patients = 60, studyspan = 40, genetic_model = "none"),
                 "n_patients is now num_patients", class = "deprecatedWarning")
  expect_identical(old, sim)
  expect_error(suppressWarnings(simulate_ward(num_patients = 60, n_patients = 60)),
               "give num_patients only", class = "velquor_input_error")
})

test_that("the same seed gives the same study", {
  set.seed(5)
  a <- simulate_ward(num_patients = 50, studyspan = 40)
  set.seed(5)
  b <- simulate_ward(num_patients = 50, studyspan = 40)
  expect_identical(a, b)
})

test_that("screening follows the schedule and has no false positives", {
  set.seed(2)
  sim <- simulate_ward(num_patients = 100, studyspan = 60, screen_every = 4)
  tests <- sim$data$tests
  tr <- sim$truth
  for (i in seq_len(nrow(tr))) {
    expect_equal(which(tests[i, ] >= 0), seq(tr$adm[i], tr$dis[i], by = 4))
  }
  day <- col(tests)
  colonised_day <- tr$coltime > 0 & day >= tr$coltime
  expect_false(any(tests == 1 & !colonised_day))
})

test_that("importations, sensitivity, groups and distances follow the parameters", {
  set.seed(3)
  p <- 0.3
  z <- 0.6
  tpar <- 0.4
  gamma <- 0.2
  gamma_G <- 0.02
  sim <- simulate_ward(num_patients = 3000, studyspan = 365, p = p, z = z, beta = 0.001,
                       gamma = gamma, gamma_G = gamma_G, tpar = tpar,
                       n_sequences = 300, mean_stay = 5)
  tr <- sim$truth
  imp <- tr$imported == 1
  expect_equal(mean(imp), p, tolerance = 0.1)
  # Sensitivity: positives among tests on colonised days.
  tests <- sim$data$tests
  on_col <- tests >= 0 & col(tests) >= tr$coltime & tr$coltime > 0
  expect_equal(mean(tests[on_col] == 1), z, tolerance = 0.1)
  # All importations but the first found their group with probability tpar.
  founds <- tr$group[imp] == tr$pid[imp]
  expect_equal(mean(founds[-1]), tpar, tolerance = 0.15)
  # Acquisitions carry their source's group.
  acq <- tr$coltime > 0 & !imp
  expect_equal(tr$group[acq], tr$group[tr$source[acq]])
  # Geometric distances: mean (1 - q) / q within and across groups.
  g <- tr$group[sim$data$seq_pid]
  same <- outer(g, g, "==")[lower.tri(sim$data$distance)]
  d <- sim$data$distance[lower.tri(sim$data$distance)]
  expect_equal(mean(d[same]), (1 - gamma) / gamma, tolerance = 0.15)
  expect_equal(mean(d[!same]), (1 - gamma_G) / gamma_G, tolerance = 0.1)
})

test_that("under TD every importation founds its group and pairs of patients use gamma * tpar", {
  set.seed(4)
  sim <- simulate_ward(num_patients = 1500, studyspan = 200, p = 0.05, beta = 0.03,
                       gamma = 0.5, tpar = 0.4, genetic_model = "TD", n_sequences = 200)
  tr <- sim$truth
  imp <- tr$imported == 1
  expect_true(all(tr$group[imp] == tr$pid[imp]))
  g <- tr$group[sim$data$seq_pid]
  same <- outer(g, g, "==")[lower.tri(sim$data$distance)]
  d <- sim$data$distance[lower.tri(sim$data$distance)]
  expect_gt(sum(same), 100)
  expect_equal(mean(d[same]), (1 - 0.2) / 0.2, tolerance = 0.15)
})

test_that("transmission happens at rate beta per colonised patient and day", {
  # Observed acquisitions against the expected number given the true network.
  set.seed(6)
  beta <- 0.02
  sim <- simulate_ward(num_patients = 2000, studyspan = 300, p = 0.1, beta = beta)
  tr <- sim$truth
  imp <- tr$imported == 1
  cp <- sapply(seq_len(300), function(d) {
    sum(tr$coltime > 0 & tr$coltime <= d & d <= tr$dis & (tr$coltime < d | imp))
  })
  at_risk_days <- unlist(lapply(which(!imp), function(i) {
    last <- if (tr$coltime[i] > 0) tr$coltime[i] else tr$dis[i]
    if (last >= tr$adm[i]) tr$adm[i]:last else integer(0)
  }))
  expected <- sum(1 - exp(-beta * cp[at_risk_days]))
  observed <- sum(tr$coltime > 0 & !imp)
  expect_gt(observed, 100)
  expect_equal(observed, expected, tolerance = 4 * sqrt(expected) / expected)
  # Every acquisition's source was in the colonised population of its day.
  acq <- which(tr$coltime > 0 & !imp)
  s <- tr$source[acq]
  expect_true(all(tr$coltime[s] <= tr$coltime[acq] & tr$dis[s] >= tr$coltime[acq]))
})

test_that("fewer patients with a positive result than sequences asked gives one each", {
  set.seed(8)
  sim <- simulate_ward(num_patients = 30, studyspan = 30, p = 0.1, n_sequences = 500)
  pos <- which(rowSums(sim$data$tests == 1) > 0)
  expect_equal(sim$data$seq_pid, sim$data$patients$pid[pos])
})

test_that("parameters outside the model's support are refused, naming them", {
  bad <- list(
    list(list(gamma = 1), "gamma \\(1\\) must be in \\(0, 1\\)"),
    list(list(gamma_G = 1.5), "gamma_G \\(1.5\\) must be in \\(0, 1\\)"),
    list(list(tpar = 1.2), "tpar \\(1.2\\) must be in \\(0, 1\\)"),
    list(list(beta = 0), "beta \\(0\\) must be positive"),
    list(list(gamma = 0.5, tpar = 3, genetic_model = "TD"),
         "tpar \\(3\\) must be positive with gamma \\* tpar \\(1.5\\) below 1"),
    list(list(gamma = 0.01, gamma_G = 0.02), "gamma_G \\(0.02\\) must be below gamma \\(0.01\\)"),
    list(list(gamma = 0.2, tpar = 0.1, gamma_G = 0.03, genetic_model = "TD"),
         "gamma_G \\(0.03\\) must be below gamma \\* tpar \\(0.02\\)"),
    list(list(p = 1.5), "p must be one finite number in \\[0, 1\\], not 1.5"),
    list(list(z = NA), "z must be one number, not a vector of type logical")
  )
  for (case in bad) {
    expect_error(do.call(simulate_ward, c(list(num_patients = 10, studyspan = 10), case[[1]])),
                 case[[2]], class = "velquor_input_error")
  }
  # Under TD tpar may exceed 1 while gamma * tpar stays below it.
  set.seed(3)
  sim <- simulate_ward(num_patients = 20, studyspan = 20, gamma = 0.2, tpar = 3,
                       genetic_model = "TD", n_sequences = 5)
  expect_equal(sim$params[["tpar"]], 3)
  # Without a genetic model nothing orders the rates.
  sim <- simulate_ward(num_patients = 20, studyspan = 20, gamma = 0.01, gamma_G = 0.5,
                       genetic_model = "none")
  expect_equal(sim$params[["gamma_G"]], 0.5)
})

test_that("several sequences per patient: one patient's pairs at gamma, under TD two patients' at gamma * tpar", {
  set.seed(8)
  gamma <- 0.2
  tpar <- 0.3
  sim <- simulate_ward(num_patients = 1500, studyspan = 200, beta = 0.004, gamma = gamma,
                       gamma_G = 0.01, tpar = tpar, genetic_model = "TD", n_sequences = 150,
                       sequences_per_patient = 3)
  row <- sim$data$seq_row
  expect_equal(as.vector(table(row)), rep(3L, length(unique(row))))
  g <- sim$truth$group[row]
  lower <- lower.tri(sim$data$distance)
  d <- sim$data$distance[lower]
  same_patient <- outer(row, row, "==")[lower]
  same_group <- outer(g, g, "==")[lower] & !same_patient
  expect_gt(sum(same_group), 100)
  expect_equal(mean(d[same_patient]), (1 - gamma) / gamma, tolerance = 0.15)
  expect_equal(mean(d[same_group]), (1 - gamma * tpar) / (gamma * tpar), tolerance = 0.15)
  expect_error(simulate_ward(sequences_per_patient = 0), "sequences_per_patient",
               class = "velquor_input_error")
})
