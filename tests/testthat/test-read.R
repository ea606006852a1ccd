random_trace <- function(n_iter, n_patients) {
  draws <- cbind(matrix(round(stats::runif(n_iter * 6), 8), n_iter),
                 matrix(sample(0:50, n_iter * 3, TRUE), n_iter),
                 round(-stats::runif(n_iter, 100, 200), 6))
  list(draws = draws,
       sources = matrix(sample(0:n_patients, n_iter * n_patients, TRUE), n_iter),
       groups = matrix(sample(0:n_patients, n_iter * n_patients, TRUE), n_iter))
}

test_that("a trace reads back field for field", {
  set.seed(1)
  tr <- random_trace(25, 7)
  f <- write_trace(tempfile(), tr$draws, tr$sources, tr$groups)
  got <- read_trace(f, num_patients = 7, pids = 101:107)
  expect_equal(got$iteration, 1:25)
  expect_equal(unname(got$draws), tr$draws, tolerance = 1e-12)
  expect_equal(colnames(got$draws), c("p", "z", "beta", "gamma", "gamma_G", "tpar",
                                      "n_imports", "n_acq", "n_groups", "loglik"))
  expect_identical(unname(got$sources), matrix(as.integer(tr$sources), 25))
  expect_identical(unname(got$groups), matrix(as.integer(tr$groups), 25))
  expect_identical(colnames(got$sources), as.character(101:107))
})

test_that("burn-in and thinning keep the right iterations", {
  set.seed(2)
  tr <- random_trace(20, 3)
  f <- write_trace(tempfile(), tr$draws, tr$sources, tr$groups)
  got <- read_trace(f, 3, burnin = 5, thin = 4)
  expect_equal(got$iteration, c(6L, 10L, 14L, 18L))
  expect_identical(unname(got$sources), matrix(as.integer(tr$sources[c(6, 10, 14, 18), ]), 4))
  expect_equal(unname(got$draws[, "loglik"]), tr$draws[c(6, 10, 14, 18), 10])
  expect_length(read_trace(f, 3, burnin = 20)$iteration, 0)
})

test_that("edge cases: no patients, an empty trace", {
  f <- tempfile()
  writeLines(c("0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0\t0\t0\t-1.5",
               "0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0\t0\t0\t-2.5"), f)
  got <- read_trace(f, 0)
  expect_equal(dim(got$draws), c(2L, 10L))
  expect_equal(dim(got$sources), c(2L, 0L))
  empty <- tempfile()
  file.create(empty)
  got <- read_trace(empty, 4)
  expect_equal(dim(got$draws), c(0L, 10L))
  expect_equal(dim(got$groups), c(0L, 4L))
})

test_that("a trace that does not fit the patients is refused", {
  set.seed(3)
  tr <- random_trace(3, 4)
  f <- write_trace(tempfile(), tr$draws, tr$sources, tr$groups)
  expect_error(read_trace(f, 5), "does not hold 20 fields per line of numbers \\(5 patients\\)")
  expect_error(read_trace(f, 3), "does not hold 16 fields")
  expect_error(read_trace(tempfile(), 3), "trace file not found")
  expect_error(read_trace(f, 4, thin = 0), "thin must be one whole number, at least 1")
})

test_that("read_fit rebuilds a fit from equal-length traces only", {
  set.seed(4)
  d <- ward_data(data.frame(pid = 1:3, adm = 1, dis = 5),
                 data.frame(pid = 1, day = 1, result = 1))
  files <- vapply(c(10, 10, 8), function(n) {
    tr <- random_trace(n, 3)
    write_trace(tempfile(), tr$draws, tr$sources, tr$groups)
  }, "")
  fit <- read_fit(files[1:2], d, burnin = 2)
  expect_s3_class(fit, "velquor_fit")
  expect_length(fit$chains, 2)
  expect_equal(kept_chains(fit)[[2]]$iteration, 3:10)
  expect_equal(fit$chains[[2]]$iteration, 1:10)
  # By default half of the iterations are burn-in.
  expect_equal(kept_rows(read_fit(files[1:2], d)), 6:10)
  expect_identical(fit$settings$trace_files, files[1:2])
  expect_error(read_fit(files, d), "trace files of different lengths: 10, 10, 8")
})
