# The check mode re-checks the state after every step (see
# src/sampler/check_mode.h). Both kernels keep their invariants on small
# wards under every genetic model, and checking changes no draw: the traces
# and step sizes are those of a plain run.

check_mode <- function(level) invisible(.C(velquor:::C_velquor_check_mode, as.integer(level)))

# Runs args with the check mode at `level`; the trace lines, the step sizes
# and the condition, if any.
checked_run <- function(fn, args, level, seed) {
  check_mode(level)
  on.exit(check_mode(0))
  set.seed(seed)
  cond <- NULL
  run <- NULL
  utils::capture.output(run <- tryCatch(do.call(fn, args), velquor_error = function(e) {
    cond <<- e
    NULL
  }))
  list(lines = if (is.null(run)) NULL else readLines(run$trace),
       stepsd = run$stepsd, cond = cond)
}

check_wards <- function(dir) {
  enum <- enum_ward()
  # Patient 4 never tests positive: colonised in the start, the exact kernel
  # may remove it.
  started <- enum
  started$coltime[4] <- enum$adm[4]
  started$source[4] <- started$group[4] <- 4L
  list(
    "four patients, all but one imported" = enum_args(enum, 1L, 1L, 40L, 10L, dir),
    "a start colonising a never-positive patient" = enum_args(started, 1L, 1L, 40L, 10L, dir),
    "three patients, one acquisition" = tiny_args(dir, n_iter = 40L, n_aug = 10L),
    "the example ward" = velquor_example(n_iter = 15L, n_aug = 30L, print_exp = 6,
                                         out_prefix = file.path(dir, "ex-"))
  )
}

test_that("both kernels keep their invariants on small wards under every model", {
  dir <- withr::local_tempdir()
  kernels <- list(reference = network_mcmc, exact = network_mcmc_exact)
  for (ward in names(check_wards(dir))) {
    for (kernel in names(kernels)) {
      for (genmodel in 1:3) {
        for (augmode in 1:2) {
          label <- sprintf("%s, %s kernel, genmodel %d, augmode %d", ward, kernel,
                           genmodel, augmode)
          args <- check_wards(dir)[[ward]]
          args$genmodel <- genmodel
          args$augmode <- augmode
          plain <- checked_run(kernels[[kernel]], args, 0, seed = genmodel + 10 * augmode)
          checked <- checked_run(kernels[[kernel]], args, 2, seed = genmodel + 10 * augmode)
          expect_null(checked$cond, label = label)
          expect_identical(checked$lines, plain$lines, label = label)
          expect_identical(checked$stepsd, plain$stepsd, label = label)
        }
      }
    }
  }
})

test_that("a state that breaks a rule stops the run with a classed error", {
  dir <- withr::local_tempdir()
  # The reference kernel runs a start in any form: here an importation
  # colonised two days after its admission.
  args <- tiny_args(dir, coltime = c(3L, 3L, 0L), n_iter = 5L, n_aug = 2L, augmode = 1L)
  got <- checked_run(network_mcmc, args, 1, seed = 1)
  expect_s3_class(got$cond, c("velquor_check_error", "velquor_error", "error", "condition"),
                  exact = TRUE)
  expect_identical(conditionMessage(got$cond), paste0(
    "velquor: check failed at iteration 1, after the parameter updates: record 1 (pid 11) ",
    "is an importation colonised on day 3, not on admission (day 1)."))
  expect_identical(got$cond$iteration, 1L)
  expect_identical(got$cond$step, 0L)
  expect_length(readLines(got$cond$trace), 0)
})
