# network_mcmc() as a user meets it: its argument checks, the sampler's own
# refusals, the trace file and the start-up report.

replace_arg <- function(args, name, value) {
  args[name] <- list(value)
  args
}

test_that("every malformed argument is refused with its name, before anything runs", {
  dir <- withr::local_tempdir()
  good <- tiny_args(dir)
  cases <- list(
    list("num_patients", "3", "`num_patients` must be numeric, not a vector of type character"),
    list("num_patients", c(3, 3), "`num_patients` must have length 1, not 2"),
    list("num_patients", NA_integer_, "`num_patients` must not contain missing values"),
    list("num_patients", 2.5, "`num_patients` must hold whole numbers \\(element 1 is 2.5\\)"),
    list("num_patients", -1, "`num_patients` must be 0 or more, not -1"),
    list("pid", c(11L, 12L), "`pid` must have length `num_patients` \\(3\\), not 2\\."),
    list("adm", c(1, NA, 4), "`adm` must not contain missing values \\(element 2 is NA\\)"),
    list("dis", c("5", "8", "10"), "`dis` must be numeric"),
    list("coltime", c(1, 2.5, 0), "`coltime` must hold whole numbers \\(element 2 is 2.5\\)"),
    list("source", c(11, 3e9, 0), "`source` must hold 32-bit integers \\(element 2"),
    list("group", list(11, 11, 0), "`group` must be numeric, not a list"),
    list("results", 1:32, "`results` must have length `num_patients` x \\(`studyspan` \\+ 1\\) \\(33\\), not 32"),
    list("results", matrix(0L, 11, 3),
         "`results` must be a matrix with `num_patients` \\(3\\) rows and `studyspan` \\+ 1 \\(11\\) columns, not 11 x 3"),
    list("genmodel", NULL, "`genmodel` must be numeric, not NULL"),
    list("num_sequences", -2, "`num_sequences` must be 0 or more"),
    list("seq_pid", c(11L, 12L, 13L), "`seq_pid` must have length `num_sequences` \\(2\\), not 3"),
    list("distance", c(0L, 2L, 2L), "`distance` must have length `num_sequences` squared \\(4\\), not 3"),
    list("distance", matrix(0L, 1, 4), "`distance` must be a matrix with `num_sequences` \\(2\\) rows"),
    list("n_iter", 1:2, "`n_iter` must have length 1, not 2"),
    list("n_aug", NA, "`n_aug` must be numeric, not a vector of type logical"),
    list("studyspan", TRUE, "`studyspan` must be numeric"),
    list("stepsd", c(0.1, 0.1, 0.1), "`stepsd` must have length 4, not 3"),
    list("stepsd", c(0.1, Inf, 0.1, 0.1), "`stepsd` must hold finite numbers \\(element 2 is Inf\\)"),
    list("prior", rep(1, 7), "`prior` must have length 8, not 7"),
    list("prior", c(rep(1, 7), NA), "`prior` must not contain missing values \\(element 8"),
    list("run_id", 1.5, "`run_id` must hold whole numbers"),
    list("out_prefix", c("a/", "b/"), "`out_prefix` must be a single string, not a vector of type character of length 2"),
    list("out_prefix", NA_character_, "`out_prefix` must be a single string, not NA"),
    list("out_prefix", 1, "`out_prefix` must be a single string"),
    list("print_exp", NaN, "`print_exp` must not contain missing values"),
    list("print_exp", "2", "`print_exp` must be numeric"),
    list("augmode", factor(1), "`augmode` must be numeric, not a factor")
  )
  for (case in cases) {
    args <- replace_arg(good, case[[1]], case[[2]])
    output <- capture.output(
      expect_error(do.call(network_mcmc, args), case[[3]], info = case[[1]])
    )
    expect_identical(output, character(0), info = case[[1]])
  }
  expect_length(list.files(dir), 0)

  # The session carries on normally after all of them.
  run <- run_capture(good)
  expect_true(file.exists(run$value$trace))
})

test_that("the sampler refuses days, sizes and periods it cannot run, before printing or drawing", {
  dir <- withr::local_tempdir()
  good <- tiny_args(dir)
  pid_only <- matrix(good$pid, ncol = 1)
  # Cases the R checks let through, as a user meets them ...
  through_r <- list(
    list(list(studyspan = 0L, results = pid_only), "`studyspan` must be at least 1, not 0"),
    list(list(adm = c(0L, 2L, 4L)), "`adm` of patient 1 \\(pid 11\\) is 0, outside the study days 1..10"),
    list(list(adm = c(1L, 2L, 11L), dis = c(5L, 8L, 11L)), "`adm` of patient 3 \\(pid 13\\) is 11"),
    list(list(dis = c(5L, 8L, 11L)), "`dis` of patient 3 \\(pid 13\\) is 11"),
    list(list(dis = c(5L, 1L, 10L)), "patient 2 \\(pid 12\\) is discharged on day 1, before its admission on day 2"),
    list(list(coltime = c(-1L, 3L, 0L)), "`coltime` of patient 1 \\(pid 11\\) is -1, outside 0..10"),
    list(list(coltime = c(1L, 11L, 0L)), "`coltime` of patient 2 \\(pid 12\\) is 11"),
    list(list(print_exp = -0.5), "`print_exp` \\(-0.5\\) must give console periods"),
    list(list(print_exp = 8.5), "`print_exp` \\(8.5\\) must give console periods")
  )
  # ... and sizes only a direct call of the routine can hand over.
  past_r <- list(
    list(list(num_patients = -1L), "`num_patients` must be 0 or more, not -1"),
    list(list(num_sequences = -1L), "`num_sequences` must be 0 or more, not -1"),
    list(list(studyspan = -3L), "`studyspan` must be at least 1, not -3")
  )
  check <- function(call, cases) {
    for (case in cases) {
      args <- utils::modifyList(good, case[[1]])
      set.seed(7)
      seed <- .Random.seed
      output <- capture.output(
        expect_error(call(args), paste0("^velquor: ", case[[2]]), info = case[[2]])
      )
      expect_identical(output, character(0), info = case[[2]])
      expect_identical(.Random.seed, seed, info = case[[2]])
    }
  }
  check(function(args) do.call(network_mcmc, args), through_r)
  check(call_routine, past_r)
  expect_length(list.files(dir), 0)

  run <- run_capture(good)
  expect_length(readLines(run$value$trace), 3)
})

test_that("a trace file that cannot be opened is an R error naming it, and nothing is drawn", {
  dir <- withr::local_tempdir()
  name <- file.path(dir, "missing-folder", "WGS_mcmc1.txt")
  args <- tiny_args(dir, out_prefix = file.path(dir, "missing-folder", ""))
  set.seed(3)
  seed <- .Random.seed
  output <- capture.output(
    expect_error(do.call(network_mcmc, args), paste0("cannot open the trace file '", name, "'"),
                 fixed = TRUE)
  )
  expect_identical(output[length(output)], paste0("File: ", name))
  expect_identical(.Random.seed, seed)
  expect_false(file.exists(name))

  run <- run_capture(tiny_args(dir))
  expect_length(readLines(run$value$trace), 3)
})

test_that("a failed run hands R its outcome whole, however long the trace file's path", {
  dir <- withr::local_tempdir()
  # R cuts the text of an error raised in C code at 1,000 bytes; the
  # condition is built from the run's outcome instead, so the system's
  # reason at the end of the message survives a long path.
  for (depth in c(1, 80)) {
    folder <- do.call(file.path, as.list(c(dir, rep("no-such-folder", depth))))
    name <- file.path(folder, "WGS_mcmc1.txt")
    args <- tiny_args(dir, out_prefix = file.path(folder, ""))
    err <- NULL
    capture.output(err <- tryCatch(do.call(network_mcmc, args), error = identity))
    expect_s3_class(err, c("velquor_trace_error", "velquor_error", "error", "condition"),
                    exact = TRUE)
    expect_identical(conditionMessage(err), paste0(
      "velquor: cannot open the trace file '", name, "': No such file or directory"))
    expect_identical(err$trace, name)
    expect_identical(err$reason, "No such file or directory")
    expect_identical(err$iterations, 0L)
  }
  expect_gt(nchar(name), 1000)
})

test_that("the trace file is named from the prefix and run number, and the path comes back", {
  dir <- withr::local_tempdir()
  run <- run_capture(tiny_args(dir, out_prefix = file.path(dir, "ward-a-"), run_id = 7L, n_iter = 0L))
  expected <- file.path(dir, "ward-a-WGS_mcmc7.txt")
  expect_identical(run$value$trace, expected)
  expect_true(file.exists(expected))
  capture.output(expect_invisible(do.call(network_mcmc, tiny_args(dir, n_iter = 0L))))
})

test_that("each trace line has 10 + 2 x num_patients fields and shows the state", {
  dir <- withr::local_tempdir()
  run <- run_capture(tiny_args(dir, n_iter = 5L))
  text <- readChar(run$value$trace, file.size(run$value$trace))
  expect_match(text, "[0-9]\n$")
  expect_false(grepl("\t\n", text, fixed = TRUE))
  lines <- trace_fields(run$value$trace)
  expect_length(lines, 5)
  for (fields in lines) {
    expect_length(fields, 16)
    expect_match(fields[1:6], "^-?[0-9]+\\.[0-9]{8}$")
    expect_identical(fields[7:9], c("1", "1", "1"))  # imports, acquisitions, groups
    expect_match(fields[10], "^-?[0-9]+\\.[0-9]{6}$")
    expect_identical(fields[11:13], c("11", "11", "0"))  # sources, unchanged without augmentation
    expect_identical(fields[14:16], c("11", "11", "0"))  # groups
  }

  empty_ward <- tiny_args(dir, num_patients = 0L, pid = integer(), adm = integer(),
                          dis = integer(), coltime = integer(), source = integer(),
                          group = integer(), results = integer(), run_id = 2L, n_iter = 4L)
  lines <- trace_fields(run_capture(empty_ward)$value$trace)
  expect_length(lines, 4)
  expect_identical(lengths(lines), rep(10L, 4))
  expect_identical(lines[[1]][7:9], c("0", "0", "0"))
})

test_that("no iterations leave an empty trace file, emptied if it existed", {
  dir <- withr::local_tempdir()
  for (n_iter in c(0L, -2L)) {
    path <- file.path(dir, "WGS_mcmc1.txt")
    writeLines("left over from an earlier run", path)
    run <- run_capture(tiny_args(dir, n_iter = n_iter))
    expect_identical(file.size(path), 0, info = n_iter)
    expect_identical(run$output[1], "Initialise sequences", info = n_iter)
    expect_identical(run$value$stepsd, tiny_args(dir)$stepsd, info = n_iter)
  }
})

test_that("the bundled example runs, with the start-up report and one trace line per iteration", {
  dir <- withr::local_tempdir()
  args <- velquor_example(n_iter = 30L, print_exp = 1, out_prefix = file.path(dir, ""))
  counts <- colonised_results(args)
  set.seed(42)
  run <- run_capture(args)
  trace <- file.path(dir, "WGS_mcmc1.txt")

  expect_identical(run$value$trace, trace)
  expect_identical(run$output[1:4],
                   c("Initialise sequences", "", paste("TP:", counts[["TP"]]),
                     paste("FN:", counts[["FN"]])))
  expect_match(run$output[5:9], "^(ll[1-4]|LL) -?[0-9]+\\.[0-9]{4}$")
  expect_identical(run$output[10], paste0("File: ", trace))
  expect_identical(run$output[11], "...")  # a dot every 10 iterations

  lines <- trace_fields(trace)
  expect_length(lines, 30)
  expect_identical(unique(lengths(lines)), 10L + 2L * args$num_patients)
  expect_identical(run$value$stepsd, args$stepsd)  # tuning starts at iteration 1000

  # The same seed gives the same chain.
  first <- readLines(trace)
  set.seed(42)
  run_capture(args)
  expect_identical(readLines(trace), first)
})

test_that("matrices are read row by row and storage modes are coerced", {
  dir <- withr::local_tempdir()
  args <- velquor_example(n_iter = 0L, out_prefix = file.path(dir, ""))
  # Only the lower triangle of the distances is scored: spoil the upper one
  # so that reading the matrix the wrong way round shows.
  d <- args$distance
  d[upper.tri(d)] <- 99L
  args$distance <- d
  report <- function(args) run_capture(args)$output

  by_matrix <- report(args)
  as_rows <- args
  as_rows$results <- as.vector(t(args$results))
  as_rows$distance <- as.vector(t(d))
  expect_identical(report(as_rows), by_matrix)

  as_columns <- replace_arg(args, "distance", as.vector(d))
  expect_false(identical(report(as_columns), by_matrix))

  as_doubles <- args
  for (name in c("num_patients", "pid", "adm", "dis", "coltime", "source", "group",
                 "genmodel", "num_sequences", "seq_pid", "n_iter", "n_aug",
                 "studyspan", "run_id", "augmode")) {
    as_doubles[[name]] <- as.double(args[[name]])
  }
  storage.mode(as_doubles$results) <- "double"
  expect_identical(report(as_doubles), by_matrix)
})

test_that("velquor_example() takes only arguments of network_mcmc()", {
  args <- velquor_example(n_iter = 5L)
  expect_identical(names(args), names(formals(network_mcmc)))
  expect_identical(args$n_iter, 5L)
  expect_error(velquor_example(n_iters = 5), "unknown: `n_iters`")
  expect_error(velquor_example(5), "must be named")
})
