# The pairs of patients in one transmission chain, counted in one triangle
# over the colonised patients or in blocks of sparse products.

test_that("pairs in one chain are counted per kept iteration, the same by triangle and by blocks", {
  d <- ward_of_stays(c(1, 2, 3, 4), c(8, 9, 9, 9), studyspan = 10)
  # Chains: {1, 2, 3}; {1} and {3, 4}; {2, 3} with 4 lost to an uncolonised source.
  src <- rbind(c(1, 1, 2, 0), c(1, 0, 3, 3), c(0, 2, 2, 1))
  days <- ifelse(src > 0, rep(c(1, 2, 3, 4), each = 3), 0)
  days[3, 4] <- 0
  src[3, 4] <- 0
  fit <- fit_with_days(d, src, days)
  expected <- rbind(c(1, 1, 2), c(2, 2, 2), c(3, 3, 3), c(4, 4, 1), c(1, 2, 1), c(1, 3, 1),
                    c(2, 3, 2), c(3, 4, 1))
  expected <- expected[order(expected[, 2], expected[, 1]), ]
  for (cells in c(2^25, 0)) {
    withr::local_options(velquor.pair_cells = cells)
    p <- chain_pairs(fit, 1:4, 4)
    expect_identical(cbind(p$i, p$j, p$together), unname(expected * 1), info = cells)
    p <- chain_pairs(fit, 1:4, 4, burnin = 1)
    expect_identical(p$together[p$i == 3 & p$j == 3], 2, info = cells)
  }
})

test_that("clusters() are the same by triangle and by blocks over chains, burn-in and thinning", {
  set.seed(7)
  n <- 15
  d <- ward_of_stays(sort(sample.int(20, n, replace = TRUE)), rep(25, n), studyspan = 25)
  one_chain <- function(iter = 40) {
    src <- matrix(0L, iter, n)
    for (it in seq_len(iter)) {
      for (j in seq_len(n)) {
        u <- stats::runif(1)
        src[it, j] <- if (u < 0.3 || j == 1) j else if (u < 0.8) sample.int(j - 1, 1) else 0L
      }
      # A source left uncolonised ends its chain.
      src[it, src[it, ] > 0 & src[it, pmax(src[it, ], 1)] == 0] <- 0L
    }
    src
  }
  chains <- list(one_chain(), one_chain())
  days <- lapply(chains, function(s) ifelse(s > 0, rep(d$patients$adm, each = nrow(s)), 0L))
  fit <- fit_with_days(d, chains, days, burnin = 5, thin = 2)
  triangle <- clusters(fit, min_prob = 0.2)
  withr::local_options(velquor.pair_cells = 0, velquor.block_entries = 37)
  expect_identical(clusters(fit, min_prob = 0.2), triangle)
  expect_gt(nrow(triangle$summary), 0)
})
