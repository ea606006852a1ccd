small_study <- function(seed = 1) {
  set.seed(seed)
  simulate_ward(num_patients = 40, studyspan = 40, p = 0.15, beta = 0.03, n_sequences = 10)
}

quick_run <- function(data, ..., iter = 60, n_aug = 10, chains = 2, seed = 9) {
  velquor_mcmc(data, iter = iter, n_aug = n_aug, chains = chains, seed = seed,
               quiet = TRUE, ...)
}

same_draws <- function(a, b) {
  expect_identical(a$draws, b$draws)
  expect_identical(a$sources, b$sources)
  expect_identical(a$groups, b$groups)
  expect_identical(a$days, b$days)
  expect_identical(a$stepsd, b$stepsd)
}

test_that("run settings are checked before anything runs", {
  d <- ward_example$data
  expect_error(velquor_mcmc(list()), "data must be a ward_data object")
  expect_error(velquor_mcmc(d, prior = c(delta = 1)), "prior: unknown name delta")
  expect_error(velquor_mcmc(d, prior = c(1, 2)), "prior: give names")
  expect_error(velquor_mcmc(d, stepsd = c(beta = -1)), "stepsd: beta must be positive")
  expect_error(velquor_mcmc(d, iter = 10, burnin = 10), "burnin must be smaller than iter")
  expect_error(velquor_mcmc(d, iter = 0), "iter must be one whole number, at least 1")
  expect_error(velquor_mcmc(d, genetic_model = "XY"), "genetic_model must be one of", class = "velquor_input_error")
  expect_error(velquor_mcmc(d, start = data.frame(pid = 1)), "start: missing columns")
})

test_that("named priors and step sizes override only what they name", {
  prior <- complete_named(c(beta_mean = 0.1, p_shape2 = 9), velquor_prior(), "prior")
  expect_equal(unname(prior), c(1, 9, 1, 1, 0.1, 1, 1, 1))
  expect_equal(unname(complete_named(1:4, velquor_stepsd(), "stepsd")), 1:4)
})

test_that("a run keeps its traces, reads them back and leaves the session's RNG alone", {
  future::plan(future::sequential)
  sim <- small_study()
  dir <- tempfile()
  RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind("default", "default", "default"), add = TRUE)
  set.seed(123)
  before <- .Random.seed
  fit <- quick_run(sim$data, out_dir = dir, burnin = 10, thin = 5)
  expect_identical(.Random.seed, before)
  expect_identical(RNGkind()[1], "L'Ecuyer-CMRG")
  expect_s3_class(fit, "velquor_fit")
  expect_equal(basename(fit$settings$trace_files), c("WGS_mcmc1.txt", "WGS_mcmc2.txt"))
  expect_true(all(file.exists(file.path(dir, c("WGS_mcmc1.txt", "WGS_mcmc2.txt")))))
  ch <- kept_chains(fit)[[2]]
  expect_equal(ch$iteration, seq(11L, 60L, by = 5L))
  expect_equal(dim(ch$sources), c(10L, 40L))
  expect_named(ch$stepsd, c("beta", "gamma", "gamma_G", "tpar"))
  expect_equal(ch$seed, 10L)
  expect_match(paste(ch$console, collapse = "\n"), "WGS_mcmc2.txt")
  # The counts on each line agree with that line's sources.
  n <- nrow(sim$data$patients)
  pid <- matrix(sim$data$patients$pid, nrow(ch$sources), n, byrow = TRUE)
  expect_equal(unname(ch$draws[, "n_imports"]), rowSums(ch$sources == pid))
  expect_equal(unname(ch$draws[, "n_acq"]), rowSums(ch$sources != pid & ch$sources != 0))
  # Every patient with a source has a colonisation day, in his stay, and
  # the manifest names the days file beside each trace.
  days <- unname(ch$days)
  expect_equal(dim(days), dim(ch$sources))
  expect_identical(days > 0, unname(ch$sources) > 0)
  adm <- matrix(sim$data$patients$adm, nrow(days), n, byrow = TRUE)
  dis <- matrix(sim$data$patients$dis, nrow(days), n, byrow = TRUE)
  expect_true(all(days == 0 | (days >= adm & days <= dis)))
  expect_true(all(file.exists(file.path(dir, c("WGS_days1.txt", "WGS_days2.txt")))))
  expect_equal(read.dcf(file.path(dir, "velquor-run.dcf"))[2:3, "days"],
               c("WGS_days1.txt", "WGS_days2.txt"))
  # Read again with another burn-in: the same lines.
  refit <- read_fit(fit$settings$trace_files, sim$data, burnin = 10, thin = 5)
  for (m in c("draws", "groups", "days")) {
    expect_identical(kept_chains(refit)[[2]][[m]], kept_chains(fit)[[2]][[m]], label = m)
  }
})

test_that("chains are reproducible: same seed, same chain; chain k is a run from seed + k - 1", {
  future::plan(future::sequential)
  d <- small_study(2)$data
  for (model in c("IS", "TD")) {
    a <- quick_run(d, genetic_model = model, chains = 3, seed = 40)
    b <- quick_run(d, genetic_model = model, chains = 3, seed = 40)
    for (k in 1:3) same_draws(a$chains[[k]], b$chains[[k]])
    expect_false(identical(a$chains[[1]]$draws, a$chains[[2]]$draws))
    third <- quick_run(d, genetic_model = model, chains = 1, seed = 42)
    same_draws(a$chains[[3]], third$chains[[1]])
  }
  # ... and a direct call of the kernel's sampler after set.seed() under R's
  # default generator: the exact kernel by default, the reference kernel draw
  # for draw when asked for.
  reference <- quick_run(d, genetic_model = "TD", chains = 2, seed = 40, kernel = "reference")
  s <- default_start(d)
  # The exact kernel's slice widths adapt in the burn-in of a run shorter
  # than 2000 iterations (30 of these 60).
  exact <- function(...) network_mcmc_exact(..., sampler = velquor_sampler(warmup = 30))
  for (case in list(list(exact, a), list(network_mcmc, reference))) {
    set.seed(41)
    utils::capture.output(
      case[[1]](nrow(d$patients), d$patients$pid, d$patients$adm, d$patients$dis,
                s$coltime, s$source, s$group, native_results(d), 2L,
                length(d$seq_pid), d$seq_pid, d$distance, 60L, 10L, d$studyspan,
                unname(velquor_stepsd()), unname(velquor_prior()), 1L,
                file.path(tempdir(), "direct-"), 1, 2L))
    direct <- read_trace(file.path(tempdir(), "direct-WGS_mcmc1.txt"), nrow(d$patients))
    expect_identical(unname(direct$draws), unname(case[[2]]$chains[[2]]$draws))
  }
  expect_false(identical(a$chains[[2]]$draws, reference$chains[[2]]$draws))
})

test_that("the default start runs with the exact kernel under every model; a start it refuses is refused first", {
  future::plan(future::sequential)
  d <- small_study(4)$data
  for (model in c("IS", "TD", "none")) {
    fit <- quick_run(d, genetic_model = model, chains = 1, iter = 3)
    expect_identical(fit$settings$kernel, "exact")
  }
  # Under TD the exact kernel needs every importation to found its own group:
  # refused by check_start() before any chain starts, naming the row.
  s <- default_start(d)
  imp <- which(s$source == s$pid)
  later <- imp[d$patients$adm[imp] > d$patients$adm[imp[1]]][1]
  s$group[later] <- s$pid[imp[1]]
  expect_silent(check_start(d, s))
  msg <- sprintf("start, column 'group': under the TD model every importation founds its own group \\(row %d\\)",
                 later)
  expect_error(check_start(d, s, "TD"), msg)
  expect_error(quick_run(d, genetic_model = "TD", chains = 1, iter = 3, start = s), msg)
  expect_s3_class(quick_run(d, genetic_model = "IS", chains = 1, iter = 3, start = s), "velquor_fit")
  expect_s3_class(quick_run(d, genetic_model = "TD", chains = 1, iter = 3, start = s,
                            kernel = "reference"), "velquor_fit")
})

test_that("chains under multisession give the same draws as sequential ones", {
  d <- small_study(3)$data
  future::plan(future::sequential)
  seq_fit <- quick_run(d, chains = 2, seed = 5)
  local_multisession()
  worker_code <- tryCatch(future::value(future::future(deparse(velquor:::run_chain))),
                          error = function(e) NULL)
  skip_if_not(identical(worker_code, deparse(run_chain)),
              "the installed velquor is not the one under test")
  par_fit <- tryCatch(quick_run(d, chains = 2, seed = 5), error = function(e) e)
  if (inherits(par_fit, "error")) skip(paste("multisession run failed:", conditionMessage(par_fit)))
  for (k in 1:2) same_draws(seq_fit$chains[[k]], par_fit$chains[[k]])
})

test_that("simulated truth is recovered: intervals cover p, z and beta, sources are found", {
  skip_on_cran()
  future::plan(future::sequential)
  seeds <- c(101, 202, 303, 404, 505)
  covered <- matrix(NA, length(seeds), 3, dimnames = list(NULL, c("p", "z", "beta")))
  right_source <- numeric(length(seeds))
  for (i in seq_along(seeds)) {
    set.seed(seeds[i])
    sim <- simulate_ward(num_patients = 150, studyspan = 120, p = 0.1, z = 0.8, beta = 0.015,
                         gamma = 0.1, gamma_G = 0.01, tpar = 0.5, n_sequences = 40)
    fit <- velquor_mcmc(sim$data, iter = 3000, n_aug = 100, chains = 1, seed = seeds[i],
                        burnin = 1000, quiet = TRUE)
    s <- suppressWarnings(summary(fit, pars = c("p", "z", "beta")),
                          classes = "velquor_convergence_warning")
    truth <- sim$params[c("p", "z", "beta")]
    covered[i, ] <- s$q2.5 <= truth & truth <= s$q97.5
    tr <- sim$truth
    sequenced_acq <- tr$pid[tr$coltime > 0 & tr$imported == 0 & tr$pid %in% sim$data$seq_pid]
    top <- most_likely_source(fit)[match(sequenced_acq, tr$pid), ]
    right_source[i] <- mean(!is.na(top$source) & top$source == tr$source[match(sequenced_acq, tr$pid)])
  }
  expect_true(all(colSums(covered) >= length(seeds) - 1),
              label = paste(utils::capture.output(print(covered)), collapse = "\n"))
  expect_gt(mean(right_source), 0.5)
})

# The simulated study again, as a ward would export it: hospital ids,
# dates, results as words and a distance matrix named by id, in reverse.
as_export <- function(data) {
  ids <- sprintf("P%05d", data$patients$pid * 7L)
  origin <- as.Date("2024-01-01")
  when <- function(day) origin + day - 1L
  tested <- which(data$tests >= 0L, arr.ind = TRUE)
  seq_ids <- ids[data$seq_row]
  back <- rev(seq_along(seq_ids))
  list(patients = data.frame(pid = ids, adm = when(data$patients$adm), dis = when(data$patients$dis)),
       results = data.frame(pid = ids[tested[, 1]], day = when(tested[, 2]),
                            result = ifelse(data$tests[tested] == 1L, "POS", "neg")),
       distance = structure(data$distance[back, back], dimnames = list(seq_ids[back], seq_ids[back])),
       sequences = seq_ids, ids = ids)
}

test_that("a run on a ward export answers in the ward's ids and dates, with the same draws", {
  future::plan(future::sequential)
  sim <- small_study(4)
  ex <- as_export(sim$data)
  d <- ward_data(ex$patients, ex$results, sequences = ex$sequences, distance = ex$distance)
  expect_identical(unname(d$tests), unname(sim$data$tests))
  expect_identical(d$distance, sim$data$distance)
  fit <- quick_run(d, burnin = 10)
  plain <- quick_run(sim$data, burnin = 10)
  same <- function(a, b) expect_identical(unname(a), unname(b))
  for (k in 1:2) {
    same(fit$chains[[k]]$draws, plain$chains[[k]]$draws)
    same(kept_chains(fit)[[k]]$sources, kept_chains(plain)[[k]]$sources)
  }
  expect_identical(colnames(kept_chains(fit)[[1]]$sources), ex$ids)
  expect_identical(patient_status(fit)$pid, ex$ids)
  edges <- who_colonised_whom(fit)
  expect_true(all(c(edges$pid, edges$source) %in% ex$ids))
  expect_identical(rownames(source_matrix(fit)), ex$ids)
  png(tempfile(fileext = ".png"))
  plot_network(fit, time = "first_positive")
  dev.off()
  # Starting networks speak the same language: ids, dates, NA for none.
  s <- default_start(d)
  expect_s3_class(s$coltime, "Date")
  colonised <- !is.na(s$coltime)
  expect_identical(s$source[colonised], ex$ids[colonised])
  expect_true(all(is.na(s$group[!colonised])))
  expect_identical(check_start(d, s[rev(seq_len(nrow(s))), ]), s)
  expect_error(check_start(d, transform(s, source = replace(source, which(colonised)[1], "P99999"))),
               "start, column 'source': source is not a patient")
})
