# Diagnostic lines under velquor_mcmc(): counted per distinct text in each
# chain, reported once per run, summed over a chain's parts.

far_ward <- function() {
  d <- ward_example$data
  far <- d$distance
  far[far > 100] <- 20000L
  d$distance <- far
  d
}

# The run's value and every warning it raised.
with_warnings <- function(expr) {
  seen <- list()
  value <- withCallingHandlers(expr, warning = function(w) {
    seen[[length(seen) + 1]] <<- w
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = seen)
}

test_that("a ward with huge distances gives one warning and the counts in the fit, not lines", {
  d <- far_ward()
  run <- function(iter, ...) {
    with_warnings(velquor_mcmc(d, iter = iter, n_aug = 10, chains = 2, seed = 3, burnin = 2, quiet = TRUE,
                               out_dir = withr::local_tempdir(.local_envir = parent.frame(3)),
                               ...))
  }
  started <- Sys.time()
  r <- run(4)
  expect_lt(as.numeric(difftime(Sys.time(), started, units = "secs")), 60)
  expect_length(r$warnings, 1)
  w <- r$warnings[[1]]
  expect_s3_class(w, "velquor_diagnostics_warning")
  expect_match(conditionMessage(w), "distinct diagnostic lines: \"Extreme distance: j=")
  expect_match(conditionMessage(w), "fit$diagnostics", fixed = TRUE)
  fit <- r$value
  diag <- fit$diagnostics
  expect_named(diag, c("chain", "message", "count"))
  expect_setequal(diag$chain, 1:2)
  expect_true(all(grepl("^(Extreme distance: j=\\d+, k=\\d+, seqID=\\d+|further lines like \"Extreme distance: j=%d, k=%d, seqID=%d\")$",
                        diag$message)))
  expect_true(all(diag$count > 0))
  expect_lte(max(table(diag$chain)), 101)
  expect_identical(w$diagnostics, diag)
  for (ch in fit$chains) expect_false(any(grepl("Extreme distance", ch$console)))

  # A continued chain sums its parts: the same lines, each reported once
  # more per evaluation of the second part (its set-up evaluates the state
  # again, which one run of the whole length does not).
  longer <- with_warnings(continue_mcmc(fit, 3, quiet = TRUE))
  expect_length(longer$warnings, 1)
  whole <- run(7)
  both <- merge(merge(diag, longer$value$diagnostics, by = c("chain", "message")),
                whole$value$diagnostics, by = c("chain", "message"))
  expect_identical(nrow(both), nrow(diag))
  texts <- !startsWith(both$message, "further")
  for (k in 1:2) {
    more <- (both$count.y - both$count.x)[texts & both$chain == k]
    expect_gt(more[1], 0)
    expect_true(all(more == more[1]))
    expect_true(all((both$count - both$count.x)[texts & both$chain == k] <= more[1]))
  }

  # network_mcmc() prints every line, as it always has.
  plain <- run_capture(tiny_args(withr::local_tempdir(),
                                 distance = matrix(c(0L, 20000L, 20000L, 0L), 2)))
  expect_gt(sum(plain$output == "Extreme distance: j=1, k=0, seqID=12"), 1)
})

test_that("a run without diagnostics has an empty table and no warning", {
  r <- with_warnings(velquor_mcmc(ward_example$data, iter = 3, n_aug = 5, chains = 1,
                                  quiet = TRUE, out_dir = withr::local_tempdir()))
  expect_length(r$warnings, 0)
  expect_identical(nrow(r$value$diagnostics), 0L)
  expect_named(r$value$diagnostics, c("chain", "message", "count"))
})

test_that("the parts' counts are summed per message, in the order they first came", {
  a <- data.frame(message = c("x", "y"), count = c(2, 1e10))
  b <- data.frame(message = c("z", "y"), count = c(5, 1))
  expect_identical(sum_diagnostics(a, b),
                   data.frame(message = c("x", "y", "z"), count = c(2, 1e10 + 1, 5)))
  expect_identical(sum_diagnostics(NULL, b), b)
  expect_null(sum_diagnostics(NULL, NULL))
})
