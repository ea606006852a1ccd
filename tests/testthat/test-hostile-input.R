# Hostile values handed to the low-level entry points: each is either refused
# before anything is printed or drawn, or run to the end as the sampler's
# rules say, and the session carries on.

hostile_base <- function(dir, ...) {
  velquor_example(n_iter = 15L, print_exp = 3, out_prefix = file.path(dir, ""), ...)
}

# Runs one case and reports what happened: the condition (if any), the
# console, whether the random-number state moved, and every warning.
run_hostile <- function(fn, args) {
  set.seed(99)
  seed <- .Random.seed
  warnings <- character()
  cond <- NULL
  output <- utils::capture.output(
    cond <- withCallingHandlers(
      tryCatch({ do.call(fn, args); NULL }, error = identity),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }
    )
  )
  list(cond = cond, output = output, drew = !identical(.Random.seed, seed),
       warnings = warnings)
}

test_that("hostile sizes and values are refused with a clear error before anything is drawn", {
  dir <- withr::local_tempdir()
  base <- hostile_base(dir)
  n <- base$num_patients
  cases <- list(
    list("NA size", list(num_patients = NA_integer_), "`num_patients` must not contain missing values"),
    list("huge num_patients", list(num_patients = .Machine$integer.max),
         "`pid` must have length `num_patients` (2147483647), not 30."),
    list("num_patients beyond 32 bits", list(num_patients = 2^31), "`num_patients` must hold 32-bit integers"),
    list("negative num_sequences", list(num_sequences = -1), "`num_sequences` must be 0 or more, not -1."),
    list("huge num_sequences", list(num_sequences = 50000L),
         "`seq_pid` must have length `num_sequences` (50000), not 10."),
    # Its square leaves the 32-bit range.
    list("num_sequences squared overflows", list(num_sequences = 46341L, seq_pid = rep(1L, 46341)),
         "`distance` must be a matrix with `num_sequences` (46341) rows"),
    list("huge studyspan", list(studyspan = .Machine$integer.max),
         "`results` must be a matrix with `num_patients` (30) rows and `studyspan` + 1 (2147483648) columns"),
    list("huge studyspan, results as a vector", list(studyspan = .Machine$integer.max,
                                                     results = integer(n)),
         "`results` must have length `num_patients` x (`studyspan` + 1) (64424509440), not 30."),
    list("NaN step size", list(stepsd = c(0.002, NaN, 0.02, 0.1)), "`stepsd` must not contain missing values (element 2 is NaN)."),
    list("infinite step size", list(stepsd = c(Inf, 0.05, 0.02, 0.1)), "`stepsd` must hold finite numbers (element 1 is Inf)."),
    list("NaN prior", list(prior = c(1, 1, NaN, 1, 1, 1, 1, 1)), "`prior` must not contain missing values (element 3 is NaN)."),
    list("infinite prior", list(prior = c(1, 1, 1, 1, 1, 1, 1, -Inf)), "`prior` must hold finite numbers (element 8 is -Inf)."),
    list("infinite print_exp", list(print_exp = Inf), "`print_exp` must hold finite numbers"),
    list("NA iterations", list(n_iter = NA_real_), "`n_iter` must not contain missing values"),
    list("huge iterations", list(n_iter = 1e10), "`n_iter` must hold 32-bit integers"),
    list("day outside the study", list(adm = replace(base$adm, 4, -2L)),
         "velquor: `adm` of patient 4 (pid 4) is -2, outside the study days 1..60."),
    list("colonisation after the study", list(coltime = replace(base$coltime, 1, 1000L)),
         "velquor: `coltime` of patient 1 (pid 1) is 1000, outside 0..60 (0 = not colonised).")
  )
  for (case in cases) {
    got <- run_hostile(network_mcmc, utils::modifyList(base, case[[2]]))
    expect_s3_class(got$cond, "velquor_input_error")
    expect_s3_class(got$cond, "velquor_error")
    expect_identical(substr(conditionMessage(got$cond), 1, nchar(case[[3]])), case[[3]],
                     label = case[[1]])
    expect_null(conditionCall(got$cond), label = case[[1]])
    expect_false(got$drew, label = case[[1]])
    expect_identical(got$output, character(), label = case[[1]])
    expect_identical(got$warnings, character(), label = case[[1]])
  }
  expect_length(list.files(dir), 0)
})

test_that("the exact kernel refuses a hostile start, naming the patient, before anything is drawn", {
  dir <- withr::local_tempdir()
  base <- hostile_base(dir, genmodel = 2L, augmode = 2L)
  cases <- list(
    list(list(pid = replace(base$pid, 2, base$pid[1])), "patient 2 (pid 1) has the pid of an earlier patient"),
    list(list(source = replace(base$source, 2, 999L)), "patient 2 (pid 2) has source 999, which names no patient")
  )
  for (case in cases) {
    got <- run_hostile(network_mcmc_exact, utils::modifyList(base, case[[1]]))
    expect_s3_class(got$cond, "velquor_input_error")
    expect_match(conditionMessage(got$cond), case[[2]], fixed = TRUE)
    expect_false(got$drew)
    expect_identical(got$output, character())
  }
})

test_that("well-formed nonsense runs to the end with diagnostics, and R carries on", {
  dir <- withr::local_tempdir()
  base <- hostile_base(dir)
  n <- base$num_patients
  imported <- which(base$source == base$pid & base$pid > 0)
  clean <- which(base$coltime == 0)
  # An acquisition on day 1 from an importation admitted later: its source is
  # not on the ward that day.
  absent <- clean[base$adm[clean] == 1][1]
  late <- imported[base$adm[imported] > 1][1]
  far <- base$distance
  far[far > 20] <- 20000L
  no_seq <- list(num_sequences = 0L, seq_pid = integer(), distance = integer())
  start <- c(0.005, 0.1, 0.05, 0.8)  # beta, gamma, gamma_G, tpar at the start
  cases <- list(
    list("duplicated pid", list(pid = replace(base$pid, 2, base$pid[1]))),
    list("pid 0 and a negative pid", list(pid = replace(base$pid, c(1, 3), c(0L, -3L)))),
    list("source naming no patient", list(source = replace(base$source, imported[1], 999L))),
    list("group naming no importation", list(group = replace(base$group, imported[1], 999L))),
    list("source absent on the colonisation day",
         list(coltime = replace(base$coltime, absent, 1L),
              source = replace(base$source, absent, base$pid[late]),
              group = replace(base$group, absent, base$pid[late]))),
    list("no sequences, IS model", no_seq),
    list("no sequences, TD model with additions", c(no_seq, list(genmodel = 2L, augmode = 2L))),
    list("distances over 10000", list(distance = far), console = "^Extreme distance: j="),
    list("distances over 10000, TD model", list(distance = far, genmodel = 2L, augmode = 2L),
         console = "^Extreme distance: j="),
    list("negative and 32-bit maximal distances",
         list(distance = replace(base$distance, c(2, 3), c(-5L, .Machine$integer.max)))),
    list("sequence of an unknown patient", list(seq_pid = replace(base$seq_pid, 1, 999L))),
    list("results row of an unknown patient", list(results = {
      r <- base$results; r[1, 1] <- 999L; r
    })),
    list("result values out of range", list(results = {
      r <- base$results; r[r == 1] <- 7L; r
    }), console = "^WARNING: result\\(Pid=[0-9]+,day=[0-9]+\\)=7$"),
    list("negative step sizes", list(stepsd = rep(-1, 4)), fixed = start),
    list("zero prior means", list(prior = rep(0, 8)), fixed = start),
    list("negative prior", list(prior = rep(-1, 8))),
    list("huge step sizes", list(stepsd = rep(1e300, 4))),
    list("unknown genetic model and augmentation mode", list(genmodel = -5L, augmode = 99L)),
    list("negative run number", list(run_id = -7L), trace = "WGS_mcmc-7.txt")
  )
  for (case in cases) {
    args <- utils::modifyList(base, case[[2]])
    trace <- file.path(dir, if (is.null(case$trace)) "WGS_mcmc1.txt" else case$trace)
    unlink(trace)
    got <- run_hostile(network_mcmc, args)
    expect_null(got$cond, label = case[[1]])
    expect_identical(got$warnings, character(), label = case[[1]])
    lines <- trace_fields(trace)
    expect_length(lines, base$n_iter)
    expect_identical(unique(lengths(lines)), 10L + 2L * n, label = case[[1]])
    if (!is.null(case$console)) {
      expect_true(any(grepl(case$console, got$output)), label = case[[1]])
    }
    if (!is.null(case$fixed)) {
      # Every proposal is rejected: a NaN step or a NaN prior density.
      for (fields in lines) expect_equal(as.numeric(fields[3:6]), case$fixed, label = case[[1]])
    }
  }

  # The session is unharmed: the example still gives its usual chain.
  set.seed(42)
  capture.output(run <- do.call(network_mcmc, base))
  expect_length(readLines(run$trace), base$n_iter)
})

test_that("hostile data rows are refused by ward_data() with a classed error and no warning", {
  p <- data.frame(pid = c(11, 12, 13), adm = c(1, 2, 4), dis = c(5, 6, 9))
  r <- data.frame(pid = c(11, 12, 13), day = c(1, 2, 4), result = c(1, 0, 1))
  m <- matrix(c(0, 3, 7, 3, 0, 5, 7, 5, 0), 3)
  cases <- list(
    list("a day beyond 32 bits", list(patients = transform(p, dis = c(5, 1e10, 9))),
         "velquor_data_error", "patients, column 'dis': not a whole number: 12 (row 2)"),
    list("an infinite day", list(results = transform(r, day = c(1, Inf, 4))),
         "velquor_data_error", "results, column 'day': not a whole number: 12 (row 2)"),
    list("a NaN day", list(patients = transform(p, adm = c(NaN, 2, 4))),
         "velquor_data_error", "patients, column 'adm': missing value: 11 (row 1)"),
    list("a NaN pid", list(patients = transform(p, pid = c(11, NaN, 13))),
         "velquor_data_error", "patients, column 'pid': missing value (row 2)"),
    list("a list of pids", list(patients = data.frame(pid = I(list(1, 2, 3)), adm = 1, dis = 2)),
         "velquor_data_error", "patients, column 'pid': ids must be whole numbers, text or a factor, not AsIs"),
    list("a result of 2^31", list(results = transform(r, result = c(1, 2^31, 0))),
         "velquor_data_error", "results, column 'result': result other than"),
    list("no results", list(results = NULL),
         "velquor_data_error", "results: must be a data frame with columns pid, day, result"),
    list("no patients", list(patients = p[0, ]), "velquor_data_error", "patients: no rows"),
    list("a day that is no date", list(patients = transform(p, adm = c("2023-13-45", "2023-01-02", "2023-01-04"),
                                                           dis = as.Date(c("2023-01-05", "2023-01-06", "2023-01-09")))),
         "velquor_data_error", "patients, column 'adm': not a date or date-time of ISO 8601: 11 \"2023-13-45\" (row 1)"),
    list("a study span beyond 32 bits", list(studyspan = 2^31), "velquor_input_error",
         "studyspan must be one positive whole number"),
    list("an origin beyond 32 bits", list(origin = 2^40), "velquor_input_error",
         "origin must be a whole number"),
    list("a distance of 1e300", list(distance = replace(m, c(2, 4), 1e300)),
         "velquor_data_error", "distance, column 'values': distance beyond 2147483647 (rows 1, 2)"),
    list("an infinite distance", list(distance = replace(m, c(2, 4), Inf)),
         "velquor_data_error", "distance, column 'values': not a whole number (rows 1, 2)"),
    list("a distance of text", list(distance = matrix(as.character(m), 3)),
         "velquor_data_error", "distance: must be a numeric matrix or a dist object"),
    list("a distance named by rows only, not square", list(distance = `rownames<-`(m[, 1:2], c(11, 12, 13))),
         "velquor_data_error", "distance: not square (3 rows, 2 columns)"),
    list("an option as a vector", list(outside_stay = c("drop", "error")),
         "velquor_input_error", "outside_stay must be \"error\" or \"drop\"")
  )
  for (case in cases) {
    args <- list(patients = p, results = r, sequences = c(11, 12, 13), distance = m)
    args[names(case[[2]])] <- case[[2]]
    got <- run_hostile(ward_data, args)
    expect_s3_class(got$cond, c(case[[3]], "velquor_error"))
    # The fault, alone or among the faults it brings (a missing pid leaves
    # its results without a patient).
    expect_match(conditionMessage(got$cond), case[[4]], fixed = TRUE, label = case[[1]])
    expect_identical(got$warnings, character(), label = case[[1]])
  }
})
