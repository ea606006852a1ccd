# Two chains of ten iterations over four patients whose network posterior is
# known by construction:
#   patient 1 is always an importation;
#   patient 2 acquires from 1 in 6 of 10, from 3 in 2, is imported in 2;
#   patient 3 is imported in half the iterations, else not colonised;
#   patient 4 is never colonised.
answers_fit <- function() {
  d <- ward_data(data.frame(pid = c(1, 2, 3, 4), adm = 1, dis = 10),
                 data.frame(pid = 1, day = 1, result = 1))
  src2 <- c(1, 1, 1, 1, 1, 1, 3, 3, 2, 2)
  src3 <- c(3, 0, 3, 0, 3, 0, 3, 3, 0, 0)
  sources <- cbind(1, src2, src3, 0)
  groups <- cbind(1, ifelse(src2 == 1, 1, ifelse(src2 == 3, 3, 2)), ifelse(src3 == 3, 3, 0), 0)
  draws <- cbind(matrix(0.5, 10, 6), rowSums(sources == col(sources) & sources > 0),
                 rowSums(sources > 0 & sources != col(sources)), 1, -10)
  files <- vapply(1:2, function(k) {
    write_trace(tempfile(), draws, sources, groups)
  }, "")
  read_fit(files, d, burnin = 0)
}

test_that("patient status probabilities add up and match the draws", {
  st <- patient_status(answers_fit())
  expect_equal(st$pid, 1:4)
  expect_equal(st$p_importation, c(1, 0.2, 0.5, 0))
  expect_equal(st$p_acquisition, c(0, 0.8, 0, 0))
  expect_equal(st$p_uncolonised, c(0, 0, 0.5, 1))
})

test_that("who colonised whom lists each patient's sources, most likely first", {
  fit <- answers_fit()
  edges <- who_colonised_whom(fit)
  expect_equal(edges, data.frame(pid = c(2L, 2L), source = c(1L, 3L), probability = c(0.6, 0.2)))
  expect_equal(nrow(who_colonised_whom(fit, min_prob = 0.5)), 1)
  top <- most_likely_source(fit)
  expect_equal(top$status, c("importation", "acquisition", "importation", "uncolonised"))
  expect_equal(top$source, c(NA, 1L, NA, NA))
  expect_equal(top$p_source, c(0, 0.6, 0, 0))
})

test_that("colonisation counts summarise the count columns", {
  counts <- colonisation_counts(answers_fit())
  expect_equal(counts$count, c("n_imports", "n_acq", "n_groups"))
  # Importations per iteration: 1 + (patient 2 imported) + (patient 3 imported).
  n_imp <- 1 + c(0, 0, 0, 0, 0, 0, 0, 0, 1, 1) + c(1, 0, 1, 0, 1, 0, 1, 1, 0, 0)
  expect_equal(counts$mean[1], mean(n_imp))
  expect_equal(counts$mean[2], 0.8)
  expect_equal(counts$q97.5[3], 1)
})

test_that("group co-membership counts shared positive groups only", {
  fit <- answers_fit()
  m <- group_comembership(fit)
  expect_equal(dimnames(m), list(c("1", "2", "3", "4"), c("1", "2", "3", "4")))
  expect_equal(diag(m), c(1, 1, 0.5, 0), ignore_attr = TRUE)
  expect_equal(m["1", "2"], 0.6)
  # 2 is in group 3 in iterations 7 and 8, when 3 is imported.
  expect_equal(m["2", "3"], 0.2)
  expect_equal(m["3", "4"], 0)
  expect_true(isSymmetric(m))
  sub <- group_comembership(fit, pids = c(3, 2))
  expect_equal(unname(sub), unname(m[c(3, 2), c(3, 2)]))
  expect_error(group_comembership(fit, pids = 9), "unknown pids: 9")
})

# Ten iterations over three patients with hospital ids, sources in the
# sampler's numbering (patient rows):
#   P2 is imported in iterations 5 to 10 and acquires from P1 in 1 to 4;
#   P3 acquires from P2 in 1 to 7 and is not colonised in 8 to 10.
sources_fit <- function(burnin = 0) {
  ids <- c("P1", "P2", "P3")
  d <- ward_data(data.frame(pid = ids, adm = 1, dis = 10),
                 data.frame(pid = "P1", day = 1, result = "POS"))
  sources <- cbind(1, c(1, 1, 1, 1, 2, 2, 2, 2, 2, 2), c(2, 2, 2, 2, 2, 2, 2, 0, 0, 0))
  groups <- cbind(1, ifelse(sources[, 2] == 1, 1, 2), ifelse(sources[, 3] == 0, 0, sources[, 2]))
  draws <- cbind(matrix(0.5, 10, 6), rowSums(sources == col(sources)),
                 rowSums(sources > 0 & sources != col(sources)), 1, -10)
  read_fit(write_trace(tempfile(), draws, sources, groups), d, burnin = burnin)
}

test_that("the most likely source is given only to a patient most likely an acquisition", {
  top <- most_likely_source(sources_fit())
  expect_identical(top$pid, c("P1", "P2", "P3"))
  expect_equal(top$status, c("importation", "importation", "acquisition"))
  expect_equal(top$p_status, c(1, 0.6, 0.7))
  # P2 acquired from P1 in 4 of 10 iterations, but is most likely imported.
  expect_identical(top$source, c(NA, NA, "P2"))
  expect_equal(top$p_source, c(0, 0, 0.7))
})

test_that("the source matrix holds who colonised whom, rows infectors, keyed by ids", {
  fit <- sources_fit()
  m <- source_matrix(fit)
  expect_identical(dimnames(m), list(source = c("P1", "P2", "P3"), patient = c("P1", "P2", "P3")))
  expected <- matrix(0, 3, 3)
  expected[1, 2] <- 0.4
  expected[2, 3] <- 0.7
  expect_equal(unname(m), expected)
  expect_equal(unname(colSums(m)), patient_status(fit)$p_acquisition)
  edges <- who_colonised_whom(fit)
  expect_identical(edges$pid, c("P2", "P3"))
  expect_identical(edges$source, c("P1", "P2"))
  expect_identical(dimnames(group_comembership(fit, pids = c("P3", "P1"))),
                   list(c("P3", "P1"), c("P3", "P1")))
})

test_that("every answer takes its own burn-in and thinning", {
  fit <- sources_fit()
  # After 4 iterations of burn-in P2 is always imported.
  late <- list(burnin = 4)
  expect_equal(do.call(patient_status, c(list(fit), late))$p_importation[2], 1)
  expect_equal(do.call(most_likely_source, c(list(fit), late))$p_status[3], 0.5)
  expect_equal(sum(do.call(source_matrix, c(list(fit), late))[1, ]), 0)
  expect_equal(nrow(do.call(who_colonised_whom, c(list(fit), late))), 1)
  expect_equal(do.call(colonisation_counts, c(list(fit), late))$mean[2], 0.5)
  expect_equal(do.call(group_comembership, c(list(fit), late))["P2", "P3"], 0.5)
  # Iterations 1, 4, 7 and 10.
  expect_equal(patient_status(fit, thin = 3)$p_acquisition, c(0, 0.5, 0.75))
  # The fit's own default: half of the iterations when read_fit() is not told.
  half <- sources_fit(burnin = NULL)
  expect_equal(patient_status(half), patient_status(fit, burnin = 5))
  expect_error(patient_status(fit, burnin = 10), "burnin \\(10\\) leaves none of the 10 iterations")
  expect_error(source_matrix(fit, thin = 0), "thin must be one whole number, at least 1")
})
