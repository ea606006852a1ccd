# Four iterations over four patients (stays 1-10, 2-10, 3-8, 5-9):
#   1. 1 imported day 1, 2 from 1 day 4, 3 from 2 day 6
#   2. 1 imported day 1, 2 from 1 day 5, 3 from 1 day 5
#   3. 1, 2 and 4 imported on days 1, 3 and 5; 3 not colonised
#   4. 1 and 3 imported on days 1 and 3; 2 and 4 not colonised
days_fit <- function(...) {
  d <- ward_of_stays(adm = c(1, 2, 3, 5), dis = c(10, 10, 8, 9))
  src <- rbind(c(1, 1, 2, 0), c(1, 1, 1, 0), c(1, 2, 0, 4), c(1, 0, 3, 0))
  days <- rbind(c(1, 4, 6, 0), c(1, 5, 5, 0), c(1, 3, 0, 5), c(1, 0, 3, 0))
  fit_with_days(d, src, days, ...)
}

# Random forests over `n` patients: each patient, in order, is imported on
# admission, acquires from an earlier patient present on its day, or stays
# clear. Several chains, so that pooling is exercised.
random_fit <- function(seed, n = 12, iter = 30, chains = 2, span = 20) {
  set.seed(seed)
  adm <- sort(sample.int(span - 4, n, replace = TRUE))
  dis <- pmin(adm + sample.int(6, n, replace = TRUE), span)
  d <- ward_of_stays(adm, dis, studyspan = span)
  one_chain <- function() {
    src <- days <- matrix(0L, iter, n)
    for (it in seq_len(iter)) {
      for (j in seq_len(n)) {
        u <- stats::runif(1)
        if (u < 0.3) {
          src[it, j] <- j
          days[it, j] <- adm[j]
        } else if (u < 0.8) {
          day <- sample(adm[j]:dis[j], 1)
          cand <- which(seq_len(n) < j & days[it, ] > 0 & days[it, ] < day & dis >= day)
          if (length(cand) > 0) {
            src[it, j] <- cand[sample.int(length(cand), 1)]
            days[it, j] <- day
          }
        }
      }
    }
    list(src = src, days = days)
  }
  ch <- replicate(chains, one_chain(), simplify = FALSE)
  fit_with_days(d, lapply(ch, `[[`, "src"), lapply(ch, `[[`, "days"))
}

test_that("colonisation days give each patient's kind and the quantiles of its day", {
  fit <- days_fit()
  cd <- colonisation_days(fit)
  expect_identical(names(cd), c("pid", "p_colonised", "p_imported", "p_acquired",
                                "median", "lower", "upper"))
  expect_equal(cd$p_colonised, c(1, 0.75, 0.75, 0.25))
  expect_equal(cd$p_imported, c(1, 0.25, 0.25, 0.25))
  expect_equal(cd$p_acquired, c(0, 0.5, 0.5, 0))
  # Patient 2's days are 4, 5 and 3; patient 3's 6, 5 and 3.
  expect_equal(cd$median, c(1, 4, 5, 5))
  expect_equal(cd$lower, c(1, 3, 3, 5))
  expect_equal(cd$upper, c(1, 5, 6, 5))
  wide <- colonisation_days(fit, probs = c(0.5, 1))
  expect_equal(wide$lower, cd$median)
  expect_equal(wide$upper, c(1, 5, 6, 5))
  # After a burn-in of two iterations.
  late <- colonisation_days(fit, burnin = 2)
  expect_equal(late$p_colonised, c(1, 0.5, 0.5, 0.5))
  expect_equal(late$median, c(1, 3, 3, 5))
  never <- fit_with_days(ward_of_stays(c(1, 2), c(3, 4)), cbind(1, c(0, 0)), cbind(1, c(0, 0)))
  expect_true(is.na(colonisation_days(never)$median[2]))
})

test_that("the day's quantiles are those of stats::quantile(type = 1)", {
  for (seed in 1:3) {
    fit <- random_fit(seed)
    days <- pooled(fit, "days")
    cd <- colonisation_days(fit, probs = c(0.1, 0.9))
    for (j in seq_len(ncol(days))) {
      x <- days[days[, j] > 0, j]
      expected <- if (length(x) == 0) rep(NA, 3)
                  else stats::quantile(x, c(0.5, 0.1, 0.9), type = 1, names = FALSE)
      expect_equal(c(cd$median[j], cd$lower[j], cd$upper[j]), expected,
                   info = sprintf("seed %d, patient %d", seed, j))
    }
  }
})

test_that("colonisation days agree with patient_status() and name stays in the user's dates", {
  for (seed in 1:3) {
    fit <- random_fit(seed)
    cd <- colonisation_days(fit)
    st <- patient_status(fit)
    expect_equal(cd$p_colonised, 1 - st$p_uncolonised)
    expect_equal(cd$p_imported, st$p_importation)
    expect_equal(cd$p_acquired, st$p_acquisition)
  }
  # Dates, and a readmitted patient known by its stay.
  start <- as.Date("2024-03-01")
  pats <- data.frame(pid = c("A", "B", "A"), adm = start + c(0, 1, 6), dis = start + c(3, 8, 9))
  d <- suppressMessages(ward_data(pats, data.frame(pid = "A", day = start, result = "POS"),
                                  readmissions = "separate"))
  fit <- fit_with_days(d, rbind(c(1, 1, 3), c(1, 2, 0)), rbind(c(1, 4, 8), c(1, 3, 0)))
  cd <- colonisation_days(fit)
  expect_identical(cd$pid, c("A", "B", "A"))
  expect_identical(cd$stay, c(1L, 1L, 2L))
  expect_s3_class(cd$median, "Date")
  expect_equal(cd$median, start + c(0, 2, 7))
  expect_equal(cd$upper, start + c(0, 3, 7))
})

test_that("the epidemic curve counts colonisations of a period and colonised patients present", {
  fit <- days_fit()
  ec <- epidemic_curve(fit)
  expect_s3_class(ec, c("velquor_epidemic_curve", "data.frame"))
  expect_identical(names(ec), c("start", "end", "series", "mean", "lower", "upper"))
  expect_identical(levels(ec$series), c("importations", "acquisitions", "colonised_present"))
  expect_equal(nrow(ec), 3 * 10)
  at <- function(s, day) ec[ec$series == s & ec$start == day, c("mean", "lower", "upper")]
  cases <- list(
    # series, day, per-iteration counts
    list("importations", 1, c(1, 1, 1, 1)),
    list("importations", 3, c(0, 0, 1, 1)),
    list("importations", 5, c(0, 0, 1, 0)),
    list("acquisitions", 5, c(0, 2, 0, 0)),
    list("acquisitions", 6, c(1, 0, 0, 0)),
    # Day 4: 1, 2 from its day 4; 1; 1, 2; 1, 3.
    list("colonised_present", 4, c(2, 1, 2, 2)),
    # Day 9: patient 3 has left (day 8), 4 is present in iteration 3.
    list("colonised_present", 9, c(2, 2, 3, 1)),
    list("colonised_present", 10, c(2, 2, 2, 1)))
  for (cs in cases) {
    counts <- cs[[3]]
    expect_equal(unlist(at(cs[[1]], cs[[2]])),
                 c(mean = mean(counts), stats::quantile(counts, c(0.025, 0.975), names = FALSE)),
                 ignore_attr = TRUE, info = sprintf("%s on day %d", cs[[1]], cs[[2]]))
  }
  wk <- epidemic_curve(fit, by = "week", probs = c(0, 1))
  expect_equal(wk$start[1:2], c(1, 8))
  expect_equal(wk$end[1:2], c(7, 10))
  # Week 1's importations per iteration: 1, 1, 3, 2.
  expect_equal(unlist(wk[1, c("mean", "lower", "upper")]), c(mean = 1.75, lower = 1, upper = 3))
  # Week 2's colonised present on days 8, 9 and 10: 3, 2, 2; 3, 2, 2; 3, 3, 2; 2, 1, 1.
  expect_equal(wk$mean[6], mean(c(7, 7, 8, 4) / 3))
  expect_output(shown <- print(wk), "Epidemic curve by week")
  expect_identical(shown, wk)
})

# The curve written the slow way: every iteration, every day, every patient.
slow_curve <- function(fit) {
  src <- pooled(fit, "sources")
  days <- pooled(fit, "days")
  pat <- fit$data$patients
  span <- fit$data$studyspan
  imp <- acq <- pres <- matrix(0, nrow(src), span)
  for (it in seq_len(nrow(src))) for (j in seq_len(ncol(src))) {
    day <- days[it, j]
    if (day == 0) next
    if (src[it, j] == j) imp[it, day] <- imp[it, day] + 1 else acq[it, day] <- acq[it, day] + 1
    on <- seq_len(span) >= max(day, pat$adm[j]) & seq_len(span) <= pat$dis[j]
    pres[it, on] <- pres[it, on] + 1
  }
  list(importations = imp, acquisitions = acq, colonised_present = pres)
}

test_that("the epidemic curve matches a day-by-day count of random networks, by day and week", {
  for (seed in 4:6) {
    fit <- random_fit(seed)
    slow <- slow_curve(fit)
    span <- fit$data$studyspan
    week <- (seq_len(span) - 1) %/% 7 + 1
    ec <- epidemic_curve(fit, probs = c(0.1, 0.9))
    wk <- epidemic_curve(fit, by = "week", probs = c(0.1, 0.9))
    for (s in names(slow)) {
      daily <- slow[[s]]
      weekly <- unname(t(rowsum(t(daily), week)))
      if (s == "colonised_present") weekly <- sweep(weekly, 2, tabulate(week), "/")
      for (cs in list(list(ec, daily), list(wk, weekly))) {
        got <- cs[[1]][cs[[1]]$series == s, ]
        m <- cs[[2]]
        expect_equal(got$mean, colMeans(m), info = sprintf("seed %d, %s", seed, s))
        expect_equal(got$lower, apply(m, 2, stats::quantile, 0.1, names = FALSE))
        expect_equal(got$upper, apply(m, 2, stats::quantile, 0.9, names = FALSE))
      }
    }
    # Each iteration's importations add up to its count of importations.
    expect_equal(sum(ec$mean[ec$series == "importations"]),
                 colonisation_counts(fit)$mean[1])
  }
})

test_that("clusters are the components of patients likely in one transmission chain", {
  # Patients A..E over three chains of five iterations each:
  #   A -> B in 1, 2 and 5 (C imported alone in 1 and 2), B -> C in 3, 4
  #   and 5 (B imported in 3 and 4); D -> E always.
  ids <- c("A", "B", "C", "D", "E")
  d <- ward_of_stays(adm = c(1, 2, 3, 4, 5), dis = c(12, 12, 12, 12, 12), pid = ids)
  src <- rbind(c(1, 1, 3, 4, 4), c(1, 1, 3, 4, 4), c(1, 2, 2, 4, 4), c(1, 2, 2, 4, 4),
               c(1, 1, 2, 4, 4))
  days <- rbind(c(1, 3, 3, 4, 6), c(1, 4, 3, 4, 7), c(1, 2, 5, 4, 6), c(1, 2, 6, 4, 6),
                c(1, 3, 5, 4, 6))
  fit <- fit_with_days(d, list(src, src, src), list(days, days, days))
  cases <- list(
    # min_prob, sizes, certainties, members of cluster 1
    list(0.5, c(3, 2), c((0.6 + 0.6 + 0.2) / 3, 1), c("A", "B", "C")),
    list(0.2, c(3, 2), c((0.6 + 0.6 + 0.2) / 3, 1), c("A", "B", "C")),
    list(0.7, 2, 1, c("D", "E")),
    list(1, 2, 1, c("D", "E")))
  for (cs in cases) {
    cl <- clusters(fit, min_prob = cs[[1]])
    info <- sprintf("min_prob %s", cs[[1]])
    expect_s3_class(cl, "velquor_clusters")
    expect_equal(cl$summary$size, cs[[2]], info = info)
    expect_equal(cl$summary$certainty, cs[[3]], info = info)
    expect_identical(cl$members$pid[cl$members$cluster == 1], cs[[4]], info = info)
  }
  cl <- clusters(fit)
  expect_identical(as.data.frame(cl), cl$summary)
  expect_identical(names(cl$summary), c("cluster", "size", "certainty", "first", "last"))
  # Medians: A 1, B 3, C 5; D 4, E 6.
  expect_equal(cl$summary$first, c(1, 4))
  expect_equal(cl$summary$last, c(5, 6))
  expect_equal(cl$members$median, c(1, 3, 5, 4, 6))
  expect_equal(cl$members$p_colonised, rep(1, 5))
  expect_identical(names(cl$links), c("cluster", "from", "to", "prob"))
  expect_equal(cl$links, data.frame(cluster = c(1L, 1L, 2L), from = c("A", "B", "D"),
                                    to = c("B", "C", "E"), prob = c(0.6, 0.6, 1)))
  expect_output(print(cl), "2 transmission clusters of 5 patients")
})

# Clusters the slow way: each pair's share of iterations in one chain, found
# by walking every patient's sources back to its importation, and the
# components of the linked pairs by a breadth-first search.
slow_clusters <- function(fit, min_prob) {
  src <- pooled(fit, "sources")
  n <- ncol(src)
  root <- matrix(0L, nrow(src), n)
  for (it in seq_len(nrow(src))) for (j in seq_len(n)) {
    k <- j
    while (src[it, k] != 0L && src[it, k] != k) k <- src[it, k]
    if (src[it, k] == k) root[it, j] <- k
  }
  together <- matrix(0, n, n)
  for (a in seq_len(n)) for (b in seq_len(n)) {
    together[a, b] <- mean(root[, a] > 0 & root[, a] == root[, b])
  }
  linked <- together >= min_prob
  diag(linked) <- FALSE
  comp <- rep(0L, n)
  for (s in seq_len(n)) {
    if (comp[s] > 0 || !any(linked[s, ])) next
    comp[s] <- s
    queue <- s
    while (length(queue) > 0) {
      nb <- which(linked[queue[1], ] & comp == 0L)
      comp[nb] <- s
      queue <- c(queue[-1], nb)
    }
  }
  groups <- split(seq_len(n), comp)
  groups <- groups[names(groups) != "0"]
  certainty <- vapply(groups, function(g) {
    m <- together[g, g]
    mean(m[upper.tri(m)])
  }, numeric(1))
  list(groups = unname(groups), certainty = unname(certainty))
}

test_that("clusters agree with pairs counted the slow way on random networks", {
  for (seed in 7:10) {
    fit <- random_fit(seed, n = 10, iter = 25)
    for (min_prob in c(0.05, 0.15, 0.25)) {
      slow <- slow_clusters(fit, min_prob)
      cl <- clusters(fit, min_prob = min_prob)
      info <- sprintf("seed %d, min_prob %s", seed, min_prob)
      got <- split(cl$members$pid, cl$members$cluster)
      key <- function(g) vapply(g, function(x) paste(sort(x), collapse = " "), "")
      expect_setequal(key(got), key(slow$groups))
      expect_equal(cl$summary$certainty, slow$certainty[match(key(got), key(slow$groups))],
                   info = info)
      expect_identical(cl$summary$size, lengths(got, use.names = FALSE), info = info)
      expect_true(all(diff(cl$summary$size) <= 0), info = info)
      # Links: who colonised whom, restricted to pairs within one cluster.
      edges <- who_colonised_whom(fit)
      within <- edges[cl$members$cluster[match(edges$pid, cl$members$pid)] %in% seq_along(got) &
                        cl$members$cluster[match(edges$pid, cl$members$pid)] ==
                        cl$members$cluster[match(edges$source, cl$members$pid)], ]
      within <- within[!is.na(within$pid), ]
      expect_equal(nrow(cl$links), nrow(within), info = info)
      expect_equal(sort(paste(cl$links$from, cl$links$to, cl$links$prob)),
                   sort(paste(within$source, within$pid, within$probability)), info = info)
    }
  }
})

test_that("clusters name readmitted stays and dates, and a ward without one has none", {
  start <- as.Date("2024-05-01")
  pats <- data.frame(pid = c("A", "B", "A", "C"), adm = start + c(0, 1, 9, 2),
                     dis = start + c(5, 8, 14, 6))
  d <- suppressMessages(ward_data(pats, data.frame(pid = "A", day = start, result = "POS"),
                                  readmissions = "separate"))
  # B acquires from A's first stay; A's second stay from B; C imported alone.
  src <- matrix(c(1, 1, 2, 4), 4, 4, byrow = TRUE)
  days <- matrix(c(1, 3, 11, 3), 4, 4, byrow = TRUE)
  cl <- clusters(fit_with_days(d, src, days))
  expect_identical(cl$members$pid, c("A", "B", "A"))
  expect_identical(cl$members$stay, c(1L, 1L, 2L))
  expect_equal(cl$summary$first, start)
  expect_equal(cl$summary$last, start + 10)
  expect_identical(names(cl$links), c("cluster", "from", "from_stay", "to", "to_stay", "prob"))
  expect_identical(cl$links$from_stay, c(1L, 1L))
  expect_identical(cl$links$to, c("B", "A"))
  expect_identical(cl$links$to_stay, c(1L, 2L))

  alone <- clusters(fit_with_days(d, matrix(c(1, 2, 0, 4), 3, 4, byrow = TRUE),
                                  matrix(c(1, 2, 0, 3), 3, 4, byrow = TRUE)))
  expect_equal(nrow(alone$summary), 0)
  expect_equal(nrow(alone$members), 0)
  expect_equal(nrow(alone$links), 0)
  expect_output(print(alone), "0 transmission clusters of 0 patients")
  nobody <- clusters(fit_with_days(d, matrix(0, 2, 4), matrix(0, 2, 4)))
  expect_equal(nrow(nobody$summary), 0)
})

test_that("the answers about days refuse what they cannot answer, naming the argument", {
  fit <- days_fit()
  cases <- list(
    list(quote(colonisation_days(list())), "fit must be a velquor_fit"),
    list(quote(colonisation_days(fit, probs = 0.5)), "probs must be two probabilities"),
    list(quote(colonisation_days(fit, probs = c(0.9, 0.1))), "the lower first"),
    list(quote(epidemic_curve(fit, probs = c(-0.1, 0.5))), "probs must be"),
    list(quote(clusters(fit, min_prob = 0)), "min_prob must be one number more than 0"),
    list(quote(clusters(fit, min_prob = c(0.2, 0.4))), "min_prob must be"),
    list(quote(clusters(fit, min_prob = NA)), "min_prob must be"),
    list(quote(clusters(fit, min_prob = 1.5)), "at most 1"))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], class = "velquor_input_error",
                 info = deparse(cs[[1]]))
  }
  expect_error(epidemic_curve(fit, by = "month"), "by must be one of", class = "velquor_input_error")
  expect_error(colonisation_days(fit, burnin = 4), "leaves none")
  # A fit whose chains hold no days.
  old <- fit
  old$chains <- lapply(old$chains, function(ch) { ch$days <- NULL; ch })
  for (f in list(colonisation_days, epidemic_curve, clusters)) {
    expect_error(f(old), "holds no colonisation days", class = "velquor_input_error")
  }
})

test_that("the answers pool every chain and take their own burn-in and thinning", {
  fit <- days_fit()
  # Iterations 1 and 3 of days_fit(): thinning by 2.
  thinned <- fit_with_days(fit$data, pooled(fit, "sources")[c(1, 3), ],
                           pooled(fit, "days")[c(1, 3), ])
  expect_equal(colonisation_days(fit, thin = 2), colonisation_days(thinned))
  expect_equal(epidemic_curve(fit, thin = 2), epidemic_curve(thinned))
  expect_equal(clusters(fit, thin = 2), clusters(thinned))
  # Two chains of the same iterations answer as one.
  twice <- fit_with_days(fit$data, rep(list(pooled(fit, "sources")), 2),
                         rep(list(pooled(fit, "days")), 2))
  expect_equal(colonisation_days(twice), colonisation_days(fit))
  expect_equal(epidemic_curve(twice)$mean, epidemic_curve(fit)$mean)
  # The run's own burn-in is the default.
  late <- days_fit(burnin = 2)
  expect_equal(colonisation_days(late), colonisation_days(fit, burnin = 2))
})

test_that("on the example ward the true colonisation days mostly fall in the intervals", {
  truth <- ward_example$truth
  colonised <- truth$coltime > 0
  acquired <- colonised & truth$imported == 0
  week <- (seq_len(ward_example$data$studyspan) - 1) %/% 7 + 1
  true_weekly <- tabulate(week[truth$coltime[acquired]], max(week))
  for (seed in 1:3) {
    fit <- velquor_mcmc(ward_example$data, iter = 2000, n_aug = 50, chains = 2, seed = seed,
                        quiet = TRUE)
    info <- sprintf("seed %d", seed)
    cd <- colonisation_days(fit)
    expect_equal(cd$p_colonised, 1 - patient_status(fit)$p_uncolonised, info = info)
    inside <- truth$coltime >= cd$lower & truth$coltime <= cd$upper
    expect_gt(mean(inside[colonised]), 0.85)
    expect_gt(mean(cd$p_colonised[colonised]), 0.75)
    expect_lt(mean(cd$p_colonised[!colonised]), 0.15)
    # The curve's colonisations add up to the sampler's own counts.
    ec <- epidemic_curve(fit, by = "week")
    counts <- colonisation_counts(fit)
    expect_equal(sum(ec$mean[ec$series == "importations"]), counts$mean[1], info = info)
    expect_equal(sum(ec$mean[ec$series == "acquisitions"]), counts$mean[2], info = info)
    acq <- ec[ec$series == "acquisitions", ]
    expect_gt(mean(true_weekly >= acq$lower & true_weekly <= acq$upper), 0.8)
    # Most true acquisitions share a cluster with their true source.
    cl <- clusters(fit)
    at <- function(p) cl$members$cluster[match(p, cl$members$pid)]
    same <- at(truth$pid[acquired]) == at(truth$source[acquired])
    expect_gt(mean(same %in% TRUE), 0.55)
  }
})

test_that("pairs in one chain add up the same over any blocks of iterations", {
  fit <- random_fit(11, n = 10, iter = 25, chains = 3)
  ever <- 1:10
  whole <- chain_pairs(fit, ever, 10, entries = 1e6)
  for (entries in c(1, 10, 37)) {
    part <- chain_pairs(fit, ever, 10, entries = entries)
    key <- function(p) order(p$i, p$j)
    expect_equal(part$together[key(part)], whole$together[key(whole)], info = entries)
    expect_identical(part$i[key(part)], whole$i[key(whole)])
    expect_identical(part$j[key(part)], whole$j[key(whole)])
  }
  expect_equal(sum(whole$together[whole$i == whole$j]),
               sum(colonisation_days(fit)$p_colonised) * 75)
})

test_that("the epidemic curve and clusters are the same read in small blocks of iterations", {
  fit <- random_fit(12, n = 10, iter = 25, chains = 2)
  whole <- list(epidemic_curve(fit), epidemic_curve(fit, by = "week", probs = c(0.2, 0.7)),
                clusters(fit, min_prob = 0.1))
  for (entries in c(1, 23)) {
    withr::local_options(velquor.block_entries = entries)
    parts <- list(epidemic_curve(fit), epidemic_curve(fit, by = "week", probs = c(0.2, 0.7)),
                  clusters(fit, min_prob = 0.1))
    expect_equal(parts, whole, info = entries)
  }
})
