# A long run stopped by an R time limit, which R checks where it checks for
# Ctrl-C: control comes back between iterations with a classed condition,
# and the trace and the random-number state are those of a shorter run.

# Runs fn on args under an elapsed-time limit; the condition and the time.
run_until_limit <- function(fn, args, seconds) {
  started <- Sys.time()
  cond <- NULL
  utils::capture.output(cond <- local({
    setTimeLimit(elapsed = seconds, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
    tryCatch({ do.call(fn, args); NULL }, velquor_interrupt = identity)
  }))
  list(cond = cond, seconds = as.numeric(difftime(Sys.time(), started, units = "secs")))
}

test_that("a time limit stops a long run between iterations, leaving the run it finished", {
  dir <- withr::local_tempdir()
  # The reference run prints a dot every iteration and a report every ten:
  # R checks for interrupts inside its console output too, and that check
  # must not cut the run short either.
  entries <- list(
    reference = list(network_mcmc, list(print_exp = 0)),
    exact = list(network_mcmc_exact, list(genmodel = 2L, augmode = 2L, print_exp = 8))
  )
  for (name in names(entries)) {
    fn <- entries[[name]][[1]]
    # Far longer than the limit: about half a minute if nothing stops it.
    args <- do.call(velquor_example, c(list(n_iter = 1000000L,
                                            out_prefix = file.path(dir, paste0(name, "-"))),
                                       entries[[name]][[2]]))
    set.seed(2024)
    got <- run_until_limit(fn, args, 0.5)
    after_interrupt <- .Random.seed
    cond <- got$cond

    expect_s3_class(cond, c("velquor_interrupt", "interrupt", "condition"), exact = TRUE)
    expect_lt(got$seconds, 1.5)
    trace <- file.path(dir, paste0(name, "-WGS_mcmc1.txt"))
    expect_identical(cond$trace, trace)
    expect_true(cond$iterations > 0 && cond$iterations < args$n_iter, label = name)
    expect_identical(conditionMessage(cond),
                     sprintf("velquor: interrupted after %d iterations; the trace file holds them.",
                             cond$iterations))

    # Whole lines only, one per finished iteration.
    text <- readChar(trace, file.size(trace), useBytes = TRUE)
    expect_match(text, "[0-9]\n$")
    lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
    expect_length(lines, cond$iterations)
    expect_identical(unique(lengths(strsplit(lines, "\t", fixed = TRUE))),
                     10L + 2L * args$num_patients)

    # A second run in the same session, of exactly that many iterations from
    # the same seed, gives the same lines and leaves R's generator where the
    # interrupted run left it: nothing was drawn after the last line.
    args$n_iter <- cond$iterations
    args$out_prefix <- file.path(dir, paste0(name, "-again-"))
    set.seed(2024)
    utils::capture.output(again <- do.call(fn, args))
    expect_identical(readLines(again$trace), lines)
    expect_identical(.Random.seed, after_interrupt)
  }
})

test_that("an interrupt that arrives while the run prints stops it cleanly too", {
  # R checks for interrupts inside every hundredth console write; a run that
  # prints at every iteration meets the limit there more often than not.
  dir <- withr::local_tempdir()
  args <- velquor_example(n_iter = 1000000L, print_exp = 0, out_prefix = file.path(dir, ""))
  for (attempt in 1:3) {
    got <- run_until_limit(network_mcmc, args, 0.2)
    expect_s3_class(got$cond, "velquor_interrupt")
    expect_length(readLines(file.path(dir, "WGS_mcmc1.txt")), got$cond$iterations)
  }
})

test_that("an interrupt is not an error: try() lets it through and R stays usable", {
  dir <- withr::local_tempdir()
  args <- velquor_example(n_iter = 1000000L, print_exp = 8, out_prefix = file.path(dir, ""))
  caught <- NULL
  utils::capture.output(caught <- tryCatch(local({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
    try(do.call(network_mcmc, args), silent = TRUE)
    "try caught it"
  }), interrupt = function(cond) class(cond)))
  expect_identical(caught, c("velquor_interrupt", "interrupt", "condition"))

  # No time limit is left behind.
  Sys.sleep(0.4)
  utils::capture.output(run <- do.call(network_mcmc, utils::modifyList(args, list(n_iter = 50L))))
  expect_length(readLines(run$trace), 50)
})

interrupt_after <- function(checks) {
  invisible(.C(velquor:::C_velquor_interrupt_after, as.integer(checks)))
}

test_that("an interrupted run hands back the step sizes it had tuned", {
  dir <- withr::local_tempdir()
  on.exit(interrupt_after(0))
  args <- velquor_example(n_iter = 5000L, n_aug = 0L, print_exp = 4,
                          out_prefix = file.path(dir, ""))
  shorter <- args
  shorter$n_iter <- 2001L
  set.seed(3)
  utils::capture.output(full <- do.call(network_mcmc, shorter))
  interrupt_after(2001)  # one check after each iteration but the last
  set.seed(3)
  cond <- tryCatch(utils::capture.output(do.call(network_mcmc, args)),
                   velquor_interrupt = identity)
  expect_s3_class(cond, "velquor_interrupt")
  expect_identical(cond$iterations, 2001L)
  expect_identical(cond$stepsd, full$stepsd)
  expect_false(identical(cond$stepsd, args$stepsd))  # two tunings happened
})

test_that("an interrupted multi-chain run keeps its finished chains", {
  on.exit(interrupt_after(0))
  future::plan(future::sequential)
  data <- ward_example$data
  # Chain 1 makes 49 checks (none after its last iteration); chain 2 stops
  # at its 26th, chain 3 never starts.
  interrupt_after(75)
  expect_warning(
    fit <- velquor_mcmc(data, iter = 50, n_aug = 5, chains = 3, seed = 1, quiet = TRUE),
    "kept the 1 finished chain of 3; chain 2 stopped after 26 iterations")
  expect_length(fit$chains, 1)
  alone <- velquor_mcmc(data, iter = 50, n_aug = 5, chains = 1, seed = 1, quiet = TRUE)
  expect_identical(fit$chains[[1]]$draws, alone$chains[[1]]$draws)
  expect_identical(fit$chains[[1]]$days, alone$chains[[1]]$days)
  # The interrupted chain's trace and days file hold the same iterations.
  dir <- fit$settings$out_dir
  expect_equal(count_whole_lines(file.path(dir, "WGS_mcmc2.txt"))$lines, 26)
  expect_equal(count_whole_lines(file.path(dir, "WGS_days2.txt"))$lines, 26)
  chain2 <- read.dcf(file.path(dir, "velquor-run.dcf"))[3, ]
  expect_identical(unname(chain2[c("days", "state", "lines")]), c("WGS_days2.txt", "interrupted", "26"))

  interrupt_after(10)
  cond <- tryCatch(
    velquor_mcmc(data, iter = 50, n_aug = 5, chains = 2, seed = 1, quiet = TRUE),
    velquor_interrupt = identity)
  expect_s3_class(cond, "velquor_interrupt")
  expect_identical(cond$iterations, 10L)
  # Nothing is left to disturb the next run.
  again <- velquor_mcmc(data, iter = 50, n_aug = 5, chains = 2, seed = 1, quiet = TRUE)
  expect_length(again$chains, 2)
})
