# Every error the package raises is a classed condition built in one place
# (R/conditions.R), so that callers can catch each kind; the messages stay
# those the user reads.

test_that("errors of each kind carry their class and keep their message", {
  data <- ward_example$data
  dir <- withr::local_tempdir()
  cases <- list(
    list(quote(ward_data(data.frame(pid = 1:2, adm = c(1, 3), dis = c(2, 1)),
                         data.frame(pid = 1, day = 1, result = 1))),
         "velquor_data_error", "patients, column 'dis': discharge before admission: 2 (row 2)"),
    list(quote(ward_data(data.frame(pid = 1:2), data.frame(pid = 1, day = 1, result = 1))),
         "velquor_data_error", "patients: missing columns 'adm', 'dis'"),
    list(quote(check_start(data, transform(default_start(data), coltime = -coltime))),
         "velquor_data_error", "start, column 'coltime': negative value"),
    list(quote(velquor_mcmc(data, iter = 0)), "velquor_input_error",
         "iter must be one whole number, at least 1"),
    list(quote(do.call(network_mcmc, tiny_args(dir, n_iter = "a"))), "velquor_input_error",
         "`n_iter` must be numeric, not a vector of type character."),
    list(quote(do.call(network_mcmc, tiny_args(dir, adm = c(0L, 2L, 4L)))),
         "velquor_input_error", "velquor: `adm` of patient 1 (pid 11) is 0, outside"),
    list(quote(read_trace(file.path(dir, "absent.txt"), 3)), "velquor_trace_error",
         "trace file not found: ")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, c(case[[2]], "velquor_error", "error", "condition"), exact = TRUE)
    expect_null(conditionCall(err))
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[3]])), case[[3]])
  }
})

# Runs a call and gives back its error (NULL if none) and any warnings.
error_of <- function(call, env = parent.frame()) {
  warnings <- character()
  err <- withCallingHandlers(
    tryCatch({
      utils::capture.output(eval(call, env))
      NULL
    }, error = identity),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(error = err, warnings = warnings)
}

test_that("nonsense at the boundary of every exported function is a classed error naming the argument", {
  data <- ward_example$data
  dir <- withr::local_tempdir()
  trace <- file.path(dir, "trace.txt")
  writeLines(c("0.1\t0.8\t0.01\t0.1\t0.05\t0.8\t1\t1\t1\t-10.5\t1\t1\t1\t1",
               "0.2\t0.7\t0.02\t0.1\t0.05\t0.8\t1\t1\t1\t-11.5\t1\t1\t1\t1"), trace)
  fit <- velquor_mcmc(data, iter = 20, n_aug = 10, chains = 1, quiet = TRUE,
                      out_dir = file.path(dir, "run"))
  no_chains <- fit
  no_chains$chains <- list()
  big <- 2^31
  input <- "velquor_input_error"
  cases <- list(
    # Counts beyond the integer range, not finite, missing, fractional or vectors.
    list(quote(read_trace(trace, 2, thin = Inf)), input, "^thin must be one whole number.*not Inf"),
    list(quote(read_trace(trace, 2, thin = big)), input, "^thin .*at most 2147483647, not 2147483648"),
    list(quote(read_trace(trace, 2, burnin = 1e10)), input, "^burnin .*at most 2147483647"),
    list(quote(read_trace(trace, NA)), input, "^num_patients must be one whole number"),
    list(quote(read_trace(trace, c(2, 2))), input, "^num_patients .*of length 2"),
    list(quote(read_trace(c(trace, trace), 2)), input, "^file must be one file path"),
    list(quote(read_trace(trace, 1e10)), input, "^num_patients .*at most"),
    list(quote(read_fit(fit$settings$trace_files, data, burnin = big)), input, "^burnin .*at most"),
    list(quote(read_fit(fit$settings$trace_files, data, thin = Inf)), input, "^thin must be one whole number"),
    list(quote(read_fit(fit$settings$trace_files, data, genetic_model = c("IS", "TD"))), input,
         "^genetic_model must be one of \"IS\", \"TD\", \"none\", not a vector of type character of length 2"),
    list(quote(read_fit(character(), data)), input, "^files must be the paths of one or more trace files"),
    list(quote(velquor_sampler(sweeps = Inf)), input, "^sweeps must be one whole number"),
    list(quote(velquor_sampler(warmup = big)), input, "^warmup .*at most"),
    list(quote(velquor_sampler(method = c("slice", "walk", "x"))), input, "^method must be one of"),
    list(quote(velquor_mcmc(data, iter = big)), input, "^iter .*at most 2147483647"),
    list(quote(velquor_mcmc(data, iter = 10, burnin = 1e10)), input, "^burnin .*at most"),
    list(quote(velquor_mcmc(data, iter = 10, n_aug = Inf)), input, "^n_aug must be one whole number"),
    list(quote(velquor_mcmc(data, iter = 10, n_aug = -1)), input, "^n_aug .*at least 0, not -1"),
    list(quote(velquor_mcmc(data, iter = 10, augmode = 3)), input, "^augmode .*at most 2, not 3"),
    list(quote(velquor_mcmc(data, iter = 10, thin = 2.5)), input, "^thin must be one whole number"),
    list(quote(velquor_mcmc(data, iter = 10, seed = NA)), input, "^seed must be one whole number"),
    list(quote(velquor_mcmc(data, iter = 10, chains = 2, seed = .Machine$integer.max)), input,
         "^seed .*at most 2147483646"),
    list(quote(velquor_mcmc(data, iter = 10, chains = 0)), input, "^chains .*at least 1"),
    list(quote(velquor_mcmc(data, iter = 10, print_exp = 12)), input, "^print_exp must be one finite number in \\[0, 8\\]"),
    list(quote(velquor_mcmc(data, iter = 10, genetic_model = c("IS", "TD"))), input, "^genetic_model must be one of"),
    list(quote(velquor_mcmc(data, iter = 10, kernel = "exakt")), input,
         "^kernel must be one of \"exact\", \"reference\", not \"exakt\""),
    list(quote(velquor_mcmc(data, iter = 10, prior = c(beta_mean = Inf))), input, "^prior: beta_mean must be positive and finite"),
    list(quote(velquor_mcmc(data, iter = 10, stepsd = c(beta = NaN))), input, "^stepsd: beta must be positive"),
    list(quote(velquor_mcmc(data, iter = 10, out_dir = NA_character_)), input, "^out_dir must be one file path"),
    list(quote(velquor_mcmc(data, iter = 10, quiet = c(TRUE, FALSE))), input, "^quiet must be TRUE or FALSE"),
    list(quote(velquor_mcmc(data, iter = 10, overwrite = NA)), input, "^overwrite must be TRUE or FALSE"),
    list(quote(velquor_mcmc(list(), iter = 10)), input, "^data must be a ward_data object"),
    # The answers' and summaries' own burn-in and thinning.
    list(quote(patient_status(fit, burnin = 1e10)), input, "^burnin .*at most"),
    list(quote(source_matrix(fit, thin = Inf)), input, "^thin must be one whole number"),
    list(quote(who_colonised_whom(fit, thin = big)), input, "^thin .*at most"),
    list(quote(summary(fit, burnin = NaN)), input, "^burnin must be one whole number"),
    list(quote(patient_status(fit, burnin = 20)), input, "^burnin \\(20\\) leaves none of the 20 iterations"),
    list(quote(plot_network(fit, time = c("admission", "x"))), input, "^time must be one of"),
    list(quote(who_colonised_whom(fit, min_prob = NA_real_)), input, "^min_prob must be one finite number in \\[0, 1\\]"),
    # A fit without chains, and continuing one.
    list(quote(summary(no_chains)), input, "^fit holds no chains \\(fit\\$chains is a list of length 0\\)"),
    list(quote(patient_status(no_chains)), input, "^fit holds no chains"),
    list(quote(continue_mcmc(no_chains, 10)), input, "^fit holds no chains"),
    list(quote(continue_mcmc(fit, big)), input, "^iter .*at most"),
    list(quote(continue_mcmc(fit, .Machine$integer.max)), input, "^iter must be at most 2147483627"),
    list(quote(continue_mcmc(list(), 10)), input, "^fit must be a velquor_fit, not a list"),
    list(quote(simulate_ward(studyspan = big)), input, "^studyspan .*at most"),
    list(quote(simulate_ward(num_patients = Inf)), input, "^num_patients must be one whole number"),
    list(quote(simulate_ward(num_patients = 1e5, studyspan = 1e5)), input,
         "^num_patients x studyspan .*at most 1e8"),
    list(quote(simulate_ward(p = 2)), input, "^p must be one finite number in \\[0, 1\\], not 2"),
    list(quote(simulate_ward(tpar = 0)), input, "^tpar \\(0\\) must be in \\(0, 1\\)"),
    list(quote(simulate_ward(genetic_model = "XX")), input, "^genetic_model must be one of \"IS\", \"TD\", \"none\", not \"XX\""),
    # The routine behind read_trace() refuses for itself what R would not send.
    list(quote(.Call(velquor:::C_velquor_read_trace, trace, NA_integer_, 0L, 1L, NULL, FALSE, FALSE)), "simpleError",
         "`num_patients` must be one whole number, not NA"),
    list(quote(.Call(velquor:::C_velquor_read_trace, trace, 2L, 0L, 2^31, NULL, FALSE, FALSE)), "simpleError",
         "`thin` must be a whole number from 1 to 2147483647, not 2147483648"),
    list(quote(.Call(velquor:::C_velquor_read_trace, 1, 2L, 0L, 1L, NULL, FALSE, FALSE)), "simpleError",
         "`file` must be one string"),
    list(quote(.Call(velquor:::C_velquor_read_trace, trace, 2L, 0L, 1L, "a", FALSE, FALSE)), "simpleError",
         "`labels` must be NULL or one string per patient")
  )
  for (case in cases) {
    label <- deparse(case[[1]], width.cutoff = 500)[1]
    got <- error_of(case[[1]])
    expect_identical(got$warnings, character(), info = label)
    err <- got$error
    if (is.null(err)) {
      fail(paste("no error from", label))
      next
    }
    if (case[[2]] == "simpleError") {
      expect_s3_class(err, "simpleError")
    } else {
      expect_s3_class(err, c(case[[2]], "velquor_error", "error", "condition"), exact = TRUE)
      expect_null(conditionCall(err))
    }
    expect_match(conditionMessage(err), case[[3]], info = label)
  }
})

# Where the package raises an error: always a condition built in
# R/conditions.R, or one re-raised as it came. A message given to stop(),
# stopifnot() or match.arg() makes a plain simpleError.
test_that("no R source raises an unclassed error", {
  root <- test_path("..", "..", "R")
  skip_if_not(dir.exists(root), "the package's R sources are not beside the tests")
  # Conditions built here, or re-raised: velquor_error(...), the interrupt
  # and outcome conditions, a variable holding a condition.
  classed <- "^stop\\((velquor_error|new_condition|interrupt_condition|outcome_condition)\\(|^stop\\([A-Za-z_.$]+\\)"
  found <- character()
  for (file in list.files(root, pattern = "[.]R$", full.names = TRUE)) {
    lines <- sub("#.*$", "", readLines(file))
    for (i in seq_along(lines)) {
      calls <- regmatches(lines[i], gregexpr("(?<![A-Za-z0-9_.])(stop|stopifnot|match[.]arg)\\([^)]*\\)?",
                                             lines[i], perl = TRUE))[[1]]
      for (call in calls) {
        if (grepl(classed, call)) next
        found <- c(found, sprintf("%s:%d %s", basename(file), i, call))
      }
    }
  }
  expect_identical(found, character())
})
