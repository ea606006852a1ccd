# The run's folder when the file system says no: the system's reason is
# kept, a manifest that did not reach the disk whole never replaces the one
# before it (and is never taken for another run's), and a chain declared
# lost never writes under the names users read.

folder_run <- function(dir, ...) {
  velquor_mcmc(ward_example$data, iter = 20, n_aug = 5, chains = 2, seed = 7, quiet = TRUE,
               out_dir = dir, ...)
}

manifest_of <- function(dir) readLines(file.path(dir, "velquor-run.dcf"))

test_that("an out_dir that cannot be made is refused with the system's reason", {
  future::plan(future::sequential)
  file <- withr::local_tempfile()
  writeLines("not a folder", file)
  err <- tryCatch(folder_run(file.path(file, "run")), error = identity)
  expect_s3_class(err, "velquor_input_error")
  expect_match(conditionMessage(err), "cannot create out_dir '.*run': .*Not a directory")
})

test_that("a manifest that cannot be written keeps the one before it and is a classed error", {
  future::plan(future::sequential)
  dir <- withr::local_tempdir()
  folder_run(dir)
  before <- manifest_of(dir)
  # A full disk: the file is made but nothing reaches it; or the writer
  # itself fails.
  writers <- list(empty = function(text, file) file.create(file),
                  half = function(text, file) writeBin(charToRaw(substr(text, 1, 20)), file),
                  failing = function(text, file) stop("No space left on device"))
  for (name in names(writers)) {
    # At the start of a run: nothing runs, the folder is as it was.
    withr::with_options(list(velquor.manifest_writer = writers[[name]]), {
      err <- tryCatch(folder_run(dir, overwrite = TRUE), error = identity)
    })
    expect_s3_class(err, c("velquor_trace_error", "velquor_error", "error", "condition"), exact = TRUE)
    expect_match(conditionMessage(err), "cannot write the run's manifest .*the earlier manifest is kept",
                 info = name)
    expect_identical(manifest_of(dir), before, info = name)
    expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE),
                    c("velquor-run.dcf", "WGS_mcmc1.txt", "WGS_mcmc2.txt",
                      "WGS_days1.txt", "WGS_days2.txt"))
  }
  # At its end: the running run's manifest stays, the traces are in place,
  # and no warning says another run took the folder over.
  ended <- function(text, file) {
    if (grepl("state: ended", text, fixed = TRUE)) file.create(file) else writeBin(charToRaw(text), file)
  }
  warnings <- character()
  withr::with_options(list(velquor.manifest_writer = ended), {
    err <- withCallingHandlers(tryCatch(folder_run(dir, overwrite = TRUE), error = identity),
                               warning = function(w) {
                                 warnings <<- c(warnings, conditionMessage(w))
                                 invokeRestart("muffleWarning")
                               })
  })
  expect_s3_class(err, "velquor_trace_error")
  expect_match(conditionMessage(err), "the traces are in out_dir, read_fit\\(\\) reads them")
  expect_identical(warnings, character())
  expect_true(any(manifest_of(dir) == "state: running"))
  expect_equal(nrow(read_trace(file.path(dir, "WGS_mcmc2.txt"), nrow(ward_example$data$patients))$draws), 20)
  # The next run takes the folder as usual.
  expect_s3_class(folder_run(dir, overwrite = TRUE), "velquor_fit")
  expect_true(any(manifest_of(dir) == "state: ended"))
})

test_that("a chain declared lost gets a copy of its whole lines; its own file stays private", {
  dir <- withr::local_tempdir()
  settings <- list(iter = 5, n_aug = 1, genetic_model = "IS", augmode = 2, kernel = "exact",
                   burnin = 2, thin = 1, seed = 1)
  folder <- velquor:::claim_run_folder(dir, FALSE, 2, settings)
  private <- file.path(folder$private, c("WGS_mcmc1.txt", "WGS_mcmc2.txt"))
  writeLines(c("a", "b"), private[1])
  # Chain 2's job still runs: two whole lines and one being written.
  cat("l1\nl2\nl3-part", file = private[2])
  # and its days file, line for line.
  private_days <- file.path(folder$private, "WGS_days2.txt")
  cat("d1\nd2\nd3-part", file = private_days)
  runs <- list(list(trace = private[1]),
               list(status = "lost", chain = 2L, trace = private[2], iterations = 2L,
                    reason = "FutureError: the job is gone"))
  settled <- velquor:::settle_run_folder(folder, runs, settings)
  final <- file.path(dir, "WGS_mcmc2.txt")
  expect_identical(settled[[2]]$trace, final)
  expect_identical(readLines(final), c("l1", "l2"))
  # It goes on writing, where nothing reads it.
  cat("\nl4\n", file = private[2], append = TRUE)
  expect_identical(readLines(final), c("l1", "l2"))
  expect_identical(readLines(private[2]), c("l1", "l2", "l3-part", "l4"))
  final_days <- file.path(dir, "WGS_days2.txt")
  expect_identical(settled[[2]]$days_file, final_days)
  cat("\nd4\n", file = private_days, append = TRUE)
  expect_identical(readLines(final_days), c("d1", "d2"))
  manifest <- read.dcf(file.path(dir, "velquor-run.dcf"))
  chain2 <- manifest[which(manifest[, "chain"] == "2"), ]
  expect_identical(unname(chain2[c("state", "lines")]), c("lost", "2"))
  # The finished chain's trace was moved as usual.
  expect_false(file.exists(private[1]))
  expect_identical(readLines(file.path(dir, "WGS_mcmc1.txt")), c("a", "b"))
})
