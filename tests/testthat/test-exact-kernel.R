# The exact kernel samples exp(loglikelihood), times the weight of the group
# labels (enum_label_weight), over the valid states: on a
# ward small enough to list them all (helper-enumerate.R), with the
# parameters held in place, the frequencies of the trace's source vectors
# must match the normalised likelihood.  The reference kernel must keep the
# bias it is known for, so that a change to it cannot pass unnoticed.

# Tolerances: six independent runs of 90,000 iterations per case gave total
# variations on source vectors of at most 0.0056 (moves, no genetic term),
# 0.0054 (IS) and 0.0140 (TD with additions); on sources and groups together
# at most 0.0097, 0.0062 and 0.0140.  The reference kernel gave 0.276-0.284,
# 0.076-0.084 and 0.818 on source vectors.
law_cases <- list(
  list(name = "moves only, no genetic term", genmodel = 3L, augmode = 1L,
       tol = 0.015, bias = 0.15),
  list(name = "moves only, IS", genmodel = 1L, augmode = 1L, tol = 0.015, bias = 0.05),
  list(name = "additions and removals, TD", genmodel = 2L, augmode = 2L,
       tol = 0.025, bias = 0.5)
)

# Fewer than 100,000 iterations: tuning then leaves the step sizes below
# 1e-20, too small to move any parameter.  The exact kernel holds its rates
# so only with the random-walk updates.
exact_iter <- 90000L
exact_held <- function(...) network_mcmc_exact(..., sampler = velquor_sampler("walk"))
reference_iter <- 20000L

test_that("the R log-likelihood is the sampler's on every kind of valid state", {
  ward <- enum_ward()
  dir <- withr::local_tempdir()
  set.seed(31)
  checks <- list(list(genmodel = 1L, from = 3L), list(genmodel = 3L, from = 3L),
                 list(genmodel = 2L, from = 2L))
  for (ck in checks) {
    # States with patient 4 colonised too, so that the likelihood of a
    # colonisation the sampler added is checked as well.
    st <- enum_valid_states(ward, ck$from, 2L)
    picks <- sample(nrow(st$coltime), 15)
    for (r in picks) {
      one <- lapply(st, function(m) m[r, , drop = FALSE])
      start <- ward
      start[c("coltime", "source", "group")] <- list(one$coltime[1, ], one$source[1, ],
                                                    one$group[1, ])
      args <- enum_args(start, ck$genmodel, 0L, 1L, 0L, dir)
      utils::capture.output(run <- do.call(exact_held, args))
      line <- enum_read_trace(run$trace, length(ward$pid))
      params <- enum_params
      params[c("p", "z")] <- line[1, 1:2]
      expect_lt(abs(enum_loglik(one, start, params, ck$genmodel) - line[1, 10]), 1e-6)
    }
  }
})

test_that("the enumeration keeps group labels canonical", {
  # A joined importation's group is named after an importation founding
  # it and admitted strictly earlier (no tie for the earliest admission);
  # a group can hold two earlier importations when a third joins it.
  ward <- enum_ward()
  st <- enum_valid_states(ward, 3L, 2L)
  imp <- st$imported == 1
  joined <- which(imp & st$group != ward$pid[col(imp)], arr.ind = TRUE)
  leader <- cbind(joined[, 1], match(st$group[joined], ward$pid))
  expect_true(all(imp[leader] & st$group[leader] == ward$pid[leader[, 2]] &
                  ward$adm[leader[, 2]] < ward$adm[joined[, 2]]))
  expect_true(any(imp[, 2] & imp[, 4] & st$group[, 2] == 3 & st$group[, 4] == 3))
  expect_true(any(imp[, 1] & imp[, 2] & imp[, 3] & st$group[, 1] == 3 & st$group[, 2] == 3))
  # Sources are colonised by the acquisition day and still on the ward.
  acq <- which(st$imported == 0 & st$source != 0, arr.ind = TRUE)
  src <- cbind(acq[, 1], st$source[acq])
  t <- st$coltime[acq]
  expect_true(all(st$coltime[src] != 0 & t <= ward$dis[src[, 2]] &
                  (st$coltime[src] < t | st$imported[src] == 1)))
})

test_that("the exact kernel's law of source vectors is the normalised likelihood", {
  skip_on_cran()
  ward <- enum_ward()
  N <- length(ward$pid)
  tp <- enum_start_tp(ward)
  dir <- withr::local_tempdir()
  for (case in law_cases) {
    st <- enum_valid_states(ward, case$genmodel, case$augmode)
    terms <- enum_loglik_terms(st, ward, enum_params, case$genmodel)
    ll <- enum_loglik_from_terms(terms, enum_params[["p"]], enum_params[["z"]], N, tp) +
      enum_label_weight(st, ward, case$genmodel)
    tr <- enum_run(exact_held, ward, case$genmodel, case$augmode,
                 exact_iter, 20L, 5L, dir)
    expect_true(all(tr[, 3:6] == rep(enum_params[3:6], each = nrow(tr))), label = case$name)
    # Every line is a valid state, and field 10 is its log-likelihood.
    expect_lt(enum_loglik_gap(tr, st, terms, ward), 1e-6, label = case$name)
    src <- enum_trace_sources(tr, N)
    both <- enum_sources_and_groups(src, enum_trace_groups(tr, N))
    tv_sources <- enum_total_variation(enum_law(enum_key(st$source), ll), enum_key(src))
    tv_both <- enum_total_variation(enum_law(enum_sources_and_groups(st$source, st$group), ll),
                                    both)
    expect_lt(tv_sources, case$tol, label = case$name)
    expect_lt(tv_both, case$tol, label = case$name)
  }
})

test_that("a start colonising a never-positive patient gives the default start's law", {
  skip_on_cran()
  ward <- enum_ward()
  N <- length(ward$pid)
  # Patient 4 never tests positive; here it starts as an importation.
  started <- ward
  started$coltime[4] <- ward$adm[4]
  started$source[4] <- started$group[4] <- 4L
  dir <- withr::local_tempdir()
  case <- law_cases[[3]]
  st <- enum_valid_states(ward, case$genmodel, case$augmode)
  ll <- enum_loglik(st, ward, enum_params, case$genmodel) +
    enum_label_weight(st, ward, case$genmodel)
  law <- enum_law(enum_key(st$source), ll)
  tv <- function(start) {
    tr <- enum_run(exact_held, start, case$genmodel, case$augmode, exact_iter, 20L, 5L, dir)
    src <- enum_trace_sources(tr, N)
    list(tv = enum_total_variation(law, enum_key(src)), uncolonised = mean(src[, 4] == 0))
  }
  from_default <- tv(ward)
  from_started <- tv(started)
  expect_lt(from_started$tv, case$tol)
  # The colonisation the start made is removed as often as the sampler's own.
  expect_gt(from_started$uncolonised, 0.05)
  expect_lt(abs(from_started$uncolonised - from_default$uncolonised), 0.03)
})

test_that("the reference kernel is biased on the same ward", {
  skip_on_cran()
  ward <- enum_ward()
  N <- length(ward$pid)
  dir <- withr::local_tempdir()
  for (case in law_cases) {
    st <- enum_valid_states(ward, case$genmodel, case$augmode)
    ll <- enum_loglik(st, ward, enum_params, case$genmodel)
    tr <- enum_run(network_mcmc, ward, case$genmodel, case$augmode,
                 reference_iter, 20L, 5L, dir)
    tv <- enum_total_variation(enum_law(enum_key(st$source), ll),
                               enum_key(enum_trace_sources(tr, N)))
    expect_gt(tv, case$bias, label = case$name)
  }
})
