# Progress is counted from the chains' trace files, a line per iteration,
# and signalled through progressr; batch schedulers run chains through
# future.batchtools.

test_that("new lines are counted from where the last count stopped", {
  f <- tempfile()
  cat("a\tb\nc\td\npartial", file = f)
  first <- count_new_lines(f, 0)
  expect_equal(first$lines, 2)
  cat(" line\nnext\n", file = f, append = TRUE)
  second <- count_new_lines(f, first$offset)
  expect_equal(second$lines, 2)
  expect_equal(second$offset, file.size(f))
  expect_equal(count_new_lines(f, second$offset)$lines, 0)
  expect_equal(count_new_lines(tempfile(), 0)$lines, 0)
})

# The progress updates of a run: their amounts and messages.
progress_of <- function(...) {
  withr::local_options(progressr.enable = TRUE)
  progressr::handlers(progressr::handler_void())
  updates <- list()
  fit <- withCallingHandlers(velquor_mcmc(...), progression = function(p) {
    if (identical(p$type, "update")) {
      updates[[length(updates) + 1]] <<- list(amount = p$amount, message = conditionMessage(p))
    }
  })
  list(fit = fit, amount = sum(vapply(updates, `[[`, 0, "amount")),
       messages = vapply(updates, `[[`, "", "message"))
}

test_that("progress counts every iteration of every chain, and is quiet when asked", {
  future::plan(future::sequential)
  d <- ward_example$data
  got <- progress_of(d, iter = 40, n_aug = 5, chains = 2, seed = 3, quiet = TRUE, progress = TRUE)
  expect_equal(got$amount, 80)
  expect_identical(utils::tail(got$messages, 1), "40, 40 of 40")
  expect_match(got$messages[1], "^40, 0 of 40, [0-9]+ s left$")
  silent <- progress_of(d, iter = 40, n_aug = 5, chains = 2, seed = 3, quiet = TRUE)
  expect_equal(silent$amount, 0)
  # Reporting progress does not touch the draws.
  expect_identical(silent$fit$chains[[2]]$draws, got$fit$chains[[2]]$draws)
})

test_that("under multisession progress moves while the chains run", {
  local_multisession()
  got <- progress_of(ward_example$data, iter = 3000, chains = 2, seed = 1, quiet = TRUE,
                     progress = TRUE)
  expect_equal(got$amount, 6000)
  done <- lapply(regmatches(got$messages, regexec("^([0-9]+), ([0-9]+) of", got$messages)),
                 function(m) as.numeric(m[2:3]))
  midway <- vapply(done, function(x) any(x > 0 & x < 3000), logical(1))
  expect_true(any(midway), label = paste(got$messages, collapse = " | "))
})

test_that("chains run as batch jobs through future.batchtools give the same draws", {
  skip_on_cran()
  skip_if_not_installed("future.batchtools")
  withr::local_options(future.cache.path = withr::local_tempdir())
  d <- ward_example$data
  future::plan(future::sequential)
  here <- velquor_mcmc(d, iter = 30, n_aug = 5, chains = 2, seed = 8, quiet = TRUE)
  future::plan(future.batchtools::batchtools_local)
  on.exit(future::plan(future::sequential), add = TRUE)
  batch <- velquor_mcmc(d, iter = 30, n_aug = 5, chains = 2, seed = 8, quiet = TRUE)
  for (k in 1:2) {
    expect_identical(batch$chains[[k]]$draws, here$chains[[k]]$draws)
    expect_identical(batch$chains[[k]]$sources, here$chains[[k]]$sources)
  }
})
