# A trace file that cannot be written ends the run with an R error naming the
# file and the system's reason, never with a silent success.

test_that("a full device is an error naming the trace file, after a clean teardown", {
  skip_if_not(file.exists("/dev/full"), "no /dev/full on this system")
  dir <- withr::local_tempdir()
  trace <- file.path(dir, "WGS_mcmc1.txt")
  file.symlink("/dev/full", trace)
  # Enough lines to fill the output buffer, so that a write fails mid-run.
  args <- velquor_example(n_iter = 2000L, print_exp = 8, out_prefix = file.path(dir, ""))
  set.seed(8)
  seed <- .Random.seed
  err <- NULL
  output <- utils::capture.output(err <- tryCatch(do.call(network_mcmc, args), error = identity))

  expect_s3_class(err, c("velquor_trace_error", "velquor_error", "error", "condition"), exact = TRUE)
  expect_identical(err$trace, trace)
  expect_identical(conditionMessage(err), paste0("velquor: could not write to the trace file '",
                                                 trace, "': No space left on device"))
  expect_identical(output[length(output)], paste0("File: ", trace))
  expect_false(identical(.Random.seed, seed))  # the state of the draws made came back

  unlink(trace)
  utils::capture.output(run <- do.call(network_mcmc, utils::modifyList(args, list(n_iter = 5L))))
  expect_length(readLines(run$trace), 5)
})

test_that("a file-size limit reached mid-run keeps the lines written before it", {
  skip_on_os("windows")
  bash <- Sys.which("bash")
  skip_if(bash == "", "no bash")
  dir <- withr::local_tempdir()
  limit_kb <- 16
  script <- file.path(dir, "run.R")
  writeLines(c(
    "library(velquor)",
    "args <- velquor_example(n_iter = 2000L, print_exp = 8, out_prefix = commandArgs(TRUE)[1])",
    "set.seed(3)",
    "err <- tryCatch({ utils::capture.output(do.call(network_mcmc, args)); NULL },",
    "                velquor_trace_error = identity)",
    "cat(if (is.null(err)) 'no error' else conditionMessage(err))"
  ), script)
  lib <- paste(.libPaths(), collapse = .Platform$path.sep)
  limited <- file.path(dir, "limited-")
  # SIGXFSZ ignored: a write past the limit fails with EFBIG instead.
  out <- system2(bash, c("-c", shQuote(sprintf(
    "trap '' XFSZ; ulimit -f %d; R_LIBS=%s '%s' --vanilla '%s' '%s'",
    limit_kb, shQuote(lib), file.path(R.home("bin"), "Rscript"), script, limited))),
    stdout = TRUE, stderr = TRUE)
  trace <- paste0(limited, "WGS_mcmc1.txt")
  expect_identical(out[length(out)], paste0("velquor: could not write to the trace file '",
                                            trace, "': File too large"))

  # Every whole line in the file is the line of an unlimited run.
  args <- velquor_example(n_iter = 2000L, print_exp = 8, out_prefix = file.path(dir, "free-"))
  set.seed(3)
  utils::capture.output(run <- do.call(network_mcmc, args))
  full <- readLines(run$trace)
  text <- readChar(trace, file.size(trace), useBytes = TRUE)
  written <- strsplit(text, "\n", fixed = TRUE)[[1]]
  whole <- if (endsWith(text, "\n")) written else written[-length(written)]
  expect_gt(length(whole), 10)
  expect_lt(length(whole), length(full))
  expect_identical(whole, full[seq_along(whole)])
})
