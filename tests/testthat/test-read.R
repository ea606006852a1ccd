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
  expect_error(read_trace(f, 5), "line 1 holds 18 fields \\(a line holds 20 numbers for 5 patients\\)")
  expect_error(read_trace(f, 3), "line 1 holds 18 fields \\(a line holds 16 numbers")
  expect_error(read_trace(tempfile(), 3), "trace file not found")
  expect_error(read_trace(f, 4, thin = 0), "thin must be one whole number, at least 1")
  expect_error(read_trace(f, 4, pids = 1:3), "pids must hold num_patients \\(4\\) ids, not 3")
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

test_that("a line counts only when it ends in a newline and holds its fields, all numbers", {
  set.seed(5)
  tr <- random_trace(4, 2)
  good <- readLines(write_trace(tempfile(), tr$draws, tr$sources, tr$groups))
  f <- withr::local_tempfile()
  # The last line cut inside a group of 30 still parses as a number: only
  # the missing newline tells it is cut.
  cut <- sub("[0-9]+$", "3", good[4])
  writeBin(charToRaw(paste0(paste(c(good[1:3], cut), collapse = "\n"))), f)
  expect_warning(got <- read_trace(f, 2), sprintf(
    "trace file %s ends in an incomplete line \\(%d bytes, no newline\\): dropped it and kept the 3 whole lines before it",
    f, nchar(cut)), fixed = FALSE)
  expect_equal(unname(got$draws), tr$draws[1:3, ], tolerance = 1e-12)
  expect_warning(got <- read_trace(f, 2, burnin = 3), "kept the 3 whole lines")
  expect_equal(dim(got$draws), c(0L, 10L))
  writeBin(charToRaw(substr(good[1], 1, 5)), f)
  expect_warning(got <- read_trace(f, 2), "kept the 0 whole lines")
  expect_equal(dim(got$sources), c(0L, 2L))

  # Anywhere else a line that breaks the rule is an error naming the line.
  fields <- strsplit(good[2], "\t", fixed = TRUE)[[1]]
  broken <- list(
    list(line = paste(fields[-14], collapse = "\t"), problem = "holds 13 fields"),
    list(line = paste(c(fields, fields), collapse = "\t"), problem = "holds 28 fields"),
    list(line = "", problem = "holds 0 fields"),
    list(line = paste(replace(fields, 10, ""), collapse = "\t"), problem = "has field 10 '', not a number"),
    list(line = paste(replace(fields, 3, "abc"), collapse = "\t"), problem = "has field 3 'abc', not a number"),
    list(line = paste(replace(fields, 12, "2.5"), collapse = "\t"), problem = "has field 12 '2.5', not a whole number"),
    list(line = paste(replace(fields, 13, "NA"), collapse = "\t"), problem = "has field 13 'NA', not a whole number"),
    list(line = paste0(good[2], "\t"), problem = "holds 15 fields"),
    # An empty field that one more field makes up for, and white space.
    list(line = paste(c(fields[1], "", fields[-1]), collapse = "\t"), problem = "holds 15 fields"),
    list(line = paste(c(fields[1], "", fields[2:13]), collapse = "\t"), problem = "has field 2 '', not a number"),
    list(line = paste(replace(fields, 12, " 5"), collapse = "\t"), problem = "has field 12 ' 5', not a whole number"),
    list(line = paste(replace(fields, 4, "0.5 "), collapse = "\t"), problem = "has field 4 '0.5 ', not a number"),
    list(line = paste(replace(fields, 12, "1e3"), collapse = "\t"), problem = "has field 12 '1e3', not a whole number"))
  for (case in broken) {
    writeLines(c(good[1], case$line, good[3:4]), f)
    expect_error(read_trace(f, 2), sprintf("trace file %s, line 2 %s (a line holds 14 numbers for 2 patients)",
                                           f, case$problem), fixed = TRUE, label = case$problem)
    # A line of the burn-in is checked too.
    expect_error(read_trace(f, 2, burnin = 2), sprintf("trace file %s, line 2 ", f), fixed = TRUE)
  }
  # A log-likelihood of -inf or nan is a number.
  writeLines(c(good[1], sub("\t-[0-9.]+\t", "\t-inf\t", good[2]), sub("\t-[0-9.]+\t", "\t-nan\t", good[3])), f)
  got <- read_trace(f, 2)
  expect_identical(got$draws[2:3, "loglik"], c(-Inf, NaN))
})

test_that("a cut last line is left out with a warning; a bad line elsewhere is an error", {
  set.seed(5)
  tr <- random_trace(6, 3)
  f <- write_trace(tempfile(), tr$draws, tr$sources, tr$groups)
  text <- readChar(f, file.size(f), useBytes = TRUE)
  cut <- tempfile()
  writeChar(substr(text, 1, nchar(text) - 9), cut, eos = NULL, useBytes = TRUE)
  expect_warning(got <- read_trace(cut, 3),
                 sprintf("trace file %s ends in an incomplete line (", cut), fixed = TRUE)
  expect_warning(read_trace(cut, 3), "dropped it and kept the 5 whole lines before it", fixed = TRUE)
  expect_identical(unname(got$sources), matrix(as.integer(tr$sources[1:5, ]), 5))
  expect_equal(got$iteration, 1:5)

  lines <- readLines(f)
  bad <- list(short = sub("\t[^\t]*$", "", lines[3]),        # a field missing
              word = sub("\t[0-9]+$", "\tx", lines[3]),      # not a number
              empty = "",                                    # nothing at all
              extra = paste0(lines[3], "\t7"))               # one field too many
  for (b in bad) {
    g <- tempfile()
    writeLines(c(lines[1:2], b, lines[4:6]), g)
    expect_error(read_trace(g, 3, burnin = 4), sprintf("trace file %s, line 3 ", g), fixed = TRUE)
  }
})

test_that("the reader takes what the sampler writes: signs, infinite and NaN values, not NA", {
  f <- tempfile()
  writeLines(c("0.1\t-0.2\t0.25\tinf\t-inf\tnan\t1\t0\t-3\t-1.5\t-7\t0\t2147483647\t0",
               "0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0\t0\t0\t-2.5\t1\t2\t3\t4"), f)
  got <- read_trace(f, 2)
  expect_identical(unname(got$draws[1, ]), c(0.1, -0.2, 0.25, Inf, -Inf, NaN, 1, 0, -3, -1.5))
  expect_identical(unname(got$sources[1, ]), c(-7L, 0L))
  na_line <- tempfile()
  writeLines("0.1\tNA\t0.3\t0.4\t0.5\t0.6\t0\t0\t0\t-2.5\t1\t2\t3\t4", na_line)
  expect_error(read_trace(na_line, 2), "line 1 has field 2 'NA', not a number", fixed = TRUE)
  expect_identical(unname(got$groups[, 1]), c(2147483647L, 3L))
  too_big <- tempfile()
  writeLines("0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0\t0\t0\t-2.5\t2147483648\t0", too_big)
  expect_error(read_trace(too_big, 1), "line 1 has field 11 '2147483648', not a whole number", fixed = TRUE)
})

test_that("a days file reads back by the trace's rules: whole numbers, one per patient", {
  set.seed(6)
  days <- matrix(sample(c(0L, 0L, 1:365), 30 * 5, TRUE), 30)
  f <- write_days(withr::local_tempfile(), days)
  got <- read_days(f, 5, pids = letters[1:5])
  expect_equal(got$iteration, 1:30)
  expect_identical(unname(got$days), days)
  expect_identical(colnames(got$days), letters[1:5])
  got <- read_days(f, 5, burnin = 10, thin = 7)
  expect_equal(got$iteration, c(11L, 18L, 25L))
  expect_identical(unname(got$days), days[c(11, 18, 25), ])
  # No patient: empty lines; an empty file: no iteration.
  none <- write_days(withr::local_tempfile(), matrix(0L, 3, 0))
  expect_equal(dim(read_days(none, 0)$days), c(3L, 0L))
  empty <- withr::local_tempfile()
  file.create(empty)
  expect_equal(dim(read_days(empty, 5)$days), c(0L, 5L))

  lines <- readLines(f)
  fields <- strsplit(lines[2], "\t", fixed = TRUE)[[1]]
  broken <- list(
    list(line = paste(fields[-5], collapse = "\t"), problem = "holds 4 fields"),
    list(line = paste0(lines[2], "\t"), problem = "holds 6 fields"),
    list(line = paste(replace(fields, 3, "2.5"), collapse = "\t"), problem = "has field 3 '2.5', not a whole number"),
    list(line = paste(replace(fields, 1, "NA"), collapse = "\t"), problem = "has field 1 'NA', not a whole number"),
    list(line = "", problem = "holds 0 fields"))
  g <- withr::local_tempfile()
  for (case in broken) {
    writeLines(c(lines[1], case$line, lines[3:4]), g)
    expect_error(read_days(g, 5, burnin = 3),
                 sprintf("days file %s, line 2 %s (a line holds 5 numbers for 5 patients)", g, case$problem),
                 fixed = TRUE, class = "velquor_trace_error", label = case$problem)
  }
  # A trace is no days file.
  tr <- random_trace(2, 5)
  expect_error(read_days(write_trace(g, tr$draws, tr$sources, tr$groups), 5), "line 1 holds 20 fields")
  writeBin(charToRaw(paste0(lines[1], "\n", substr(lines[2], 1, 3))), g)
  expect_warning(got <- read_days(g, 5),
                 sprintf("days file %s ends in an incomplete line (3 bytes, no newline): dropped it and kept the 1 whole line before it", g),
                 fixed = TRUE)
  expect_identical(unname(got$days), days[1, , drop = FALSE])
  expect_error(read_days(tempfile(), 5), "days file not found", class = "velquor_trace_error")
})

test_that("read_fit reads the days beside each trace, the iterations both hold, and works without them", {
  set.seed(7)
  d <- ward_data(data.frame(pid = 1:3, adm = 1, dis = 5),
                 data.frame(pid = 1, day = 1, result = 1))
  dir <- withr::local_tempdir()
  days <- list(matrix(sample(0:5, 30, TRUE), 10), matrix(sample(0:5, 27, TRUE), 9))
  for (k in 1:2) {
    tr <- random_trace(10, 3)
    write_trace(file.path(dir, sprintf("WGS_mcmc%d.txt", k)), tr$draws, tr$sources, tr$groups)
    write_days(file.path(dir, sprintf("WGS_days%d.txt", k)), days[[k]])
  }
  files <- file.path(dir, c("WGS_mcmc1.txt", "WGS_mcmc2.txt"))
  # Chain 2's days file is a line short, as a chain cut short may leave it:
  # the fit holds the nine iterations both files hold.
  expect_error(read_fit(files, d), "trace files of different lengths: 10, 9")
  fit <- read_fit(files[2], d, burnin = 0)
  expect_identical(unname(pooled(fit, "days")), days[[2]])
  expect_equal(nrow(pooled(fit, "sources")), 9)
  expect_identical(fit$chains[[1]]$days_file, file.path(dir, "WGS_days2.txt"))
  fit <- read_fit(files[1], d, burnin = 4)
  expect_identical(unname(kept_chains(fit)[[1]]$days), days[[1]][5:10, ])
  # A trace with no days file beside it, as older runs left them.
  unlink(file.path(dir, "WGS_days1.txt"))
  fit <- read_fit(files[1], d)
  expect_equal(dim(pooled(fit, "sources")), c(5L, 3L))
  expect_null(kept_chains(fit)[[1]]$days)
  expect_error(pooled(fit, "days"), "holds no colonisation days", class = "velquor_input_error")
})
