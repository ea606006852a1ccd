# The sampler through R: reproducibility, tuning and console reports, the
# parameter updates on a fixed network, and the augmentation of the network.

example_run <- function(dir, ..., seed = 1, routine = network_mcmc) {
  args <- velquor_example(out_prefix = file.path(dir, ""), ...)
  set.seed(seed)
  output <- utils::capture.output(value <- do.call(routine, args))
  list(args = args, value = value, output = output,
       fields = trace_fields(value$trace))
}

trace_matrix <- function(fields) {
  do.call(rbind, lapply(fields, as.numeric))
}

test_that("the same seed gives the same trace, console and step sizes", {
  for (aug in list(c(genmodel = 1, augmode = 1), c(genmodel = 2, augmode = 2))) {
    a <- example_run(withr::local_tempdir(), n_iter = 300, n_aug = 5,
                     genmodel = aug[["genmodel"]], augmode = aug[["augmode"]],
                     print_exp = 1)
    b <- example_run(withr::local_tempdir(), n_iter = 300, n_aug = 5,
                     genmodel = aug[["genmodel"]], augmode = aug[["augmode"]],
                     print_exp = 1)
    expect_identical(a$fields, b$fields)
    expect_identical(sub("File: .*", "", a$output), sub("File: .*", "", b$output))
    expect_identical(a$value$stepsd, b$value$stepsd)
    c <- example_run(withr::local_tempdir(), n_iter = 300, n_aug = 5, seed = 2,
                     genmodel = aug[["genmodel"]], augmode = aug[["augmode"]])
    expect_false(identical(a$fields, c$fields))
  }
})

test_that("step sizes are tuned from iteration 1000 on, with the stated lines", {
  short <- example_run(withr::local_tempdir(), n_iter = 999, n_aug = 0)
  expect_identical(short$value$stepsd, short$args$stepsd)
  expect_false(any(grepl("^s1=", short$output)))

  long <- example_run(withr::local_tempdir(), n_iter = 1000, n_aug = 0, print_exp = 2)
  out <- long$output
  report <- which(out == "1000")
  expect_length(report, 1)
  expect_match(out[report - 1], "\\.$")  # the dot comes before the report
  tuning <- grep("^s[1-4]=", out)
  expect_identical(tuning, report + 5:8)
  expect_match(out[tuning], "^s[1-4]=[0-9]+\\.[0-9]{6}(-\t|\\+\t|\t)\tAcc: [0-9]+$")
  acc <- as.integer(sub(".*Acc: ", "", out[tuning]))
  factor <- ifelse(acc < 200, 0.8, ifelse(acc > 400, 1.25, 1))
  expect_equal(long$value$stepsd, long$args$stepsd * factor)
})

test_that("console periods follow print_exp", {
  cases <- data.frame(print_exp = c(0, 0.5), dot = c(1, 3), report = c(10, 31))
  for (k in seq_len(nrow(cases))) {
    run <- example_run(withr::local_tempdir(), n_iter = 100, n_aug = 0,
                       print_exp = cases$print_exp[k])
    after <- run$output[-seq_len(grep("^File: ", run$output))]
    dots <- sum(nchar(grep("^\\.+$", after, value = TRUE)))
    reports <- as.integer(grep("^[0-9]+$", after, value = TRUE))
    expect_equal(dots, 100 %/% cases$dot[k])
    expect_equal(reports, seq(cases$report[k], 100, by = cases$report[k]))
  }
})

test_that("with the network fixed, p is drawn from its exact Beta posterior", {
  run <- example_run(withr::local_tempdir(), n_iter = 4000, n_aug = 0, augmode = 0)
  m <- trace_matrix(run$fields)
  imports <- sum(run$args$source == run$args$pid)
  a <- run$args$prior[1] + imports
  b <- run$args$prior[2] + run$args$num_patients - imports
  # Given the network, successive draws of p are independent.
  se <- sqrt(a * b / ((a + b)^2 * (a + b + 1)) / nrow(m))
  expect_lt(abs(mean(m[, 1]) - a / (a + b)), 4 * se)
  # The network and its counts never move.
  expect_true(all(m[, 7] == imports))
  n <- run$args$num_patients
  expect_true(all(t(m[, 10 + seq_len(n)]) == run$args$source))
})

test_that("augmentation moves the network and the counts agree with it", {
  run <- example_run(withr::local_tempdir(), n_iter = 400, n_aug = 10,
                     genmodel = 1, augmode = 1)
  m <- trace_matrix(run$fields)
  n <- run$args$num_patients
  sources <- m[, 10 + seq_len(n), drop = FALSE]
  groups <- m[, 10 + n + seq_len(n), drop = FALSE]
  pid <- matrix(run$args$pid, nrow(m), n, byrow = TRUE)
  expect_gt(nrow(unique(sources)), 1)
  expect_gt(nrow(unique(groups)), 1)
  expect_equal(m[, 7], rowSums(sources == pid))
  expect_equal(m[, 8], rowSums(sources != 0 & sources != pid))
  # Moves keep the colonised set.
  expect_true(all(rowSums(sources != 0) == sum(run$args$source != 0)))
  expect_false(any(grepl("Error|WARNING|not found", run$output)))
})

test_that("with additions and removals colonisations come and go", {
  run <- example_run(withr::local_tempdir(), n_iter = 2000, n_aug = 10,
                     genmodel = 2, augmode = 2, print_exp = 2)
  m <- trace_matrix(run$fields)
  n <- run$args$num_patients
  colonised <- rowSums(m[, 10 + seq_len(n)] != 0)
  start <- sum(run$args$source != 0)
  expect_gt(max(colonised), start)
  expect_true(any(diff(colonised) < 0))
  expect_true(any(grepl("^Col add: [0-9]+, TP: [0-9]+, FN: [0-9]+$", run$output)))
  expect_false(any(grepl("Error|WARNING|not found", run$output)))
})

test_that("the incremental and the literal evaluation give the same run", {
  literal <- function(on) .C(velquor:::C_velquor_literal_evaluation, as.integer(on))
  on.exit(literal(FALSE))
  for (aug in list(c(1, 1), c(2, 2))) {
    fast <- example_run(withr::local_tempdir(), n_iter = 200, n_aug = 10,
                        genmodel = aug[1], augmode = aug[2], print_exp = 1)
    literal(TRUE)
    slow <- example_run(withr::local_tempdir(), n_iter = 200, n_aug = 10,
                        genmodel = aug[1], augmode = aug[2], print_exp = 1)
    literal(FALSE)
    expect_identical(fast$fields, slow$fields)
    expect_identical(fast$value$stepsd, slow$value$stepsd)
    console <- function(run) run$output[!startsWith(run$output, "File: ")]
    expect_identical(console(fast), console(slow))
  }
})

test_that("a long run of the example prints no error line", {
  skip_on_cran()
  for (aug in list(c(1, 1), c(2, 2), c(3, 2))) {
    run <- example_run(withr::local_tempdir(), n_iter = 3000, n_aug = 20,
                       genmodel = aug[1], augmode = aug[2], print_exp = 3)
    expect_false(any(grepl("Error|WARNING|not found|Zero col pop", run$output)))
    expect_length(run$fields, 3000)
  }
})
