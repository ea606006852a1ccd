# A fit holds its chains' sources, groups and days as runs down each
# patient's column; every accessor gives what the dense matrices would.

# Matrices of a chain that stays put for stretches, as the sampler's do,
# with changes in the first and last rows and at the end of each column.
stretches <- function(rows, cols, change = 0.1) {
  m <- matrix(0L, rows, cols)
  if (rows == 0) return(m)
  for (j in seq_len(cols)) {
    v <- sample(0:4, rows, TRUE)
    keep <- c(FALSE, stats::runif(rows - 1) > change)
    for (i in which(keep)) v[i] <- v[i - 1]
    m[, j] <- v
  }
  m
}

dense_chain <- function(rows, cols, first = 1L) {
  list(iteration = seq.int(first, length.out = rows),
       draws = cbind(matrix(stats::runif(rows * 6), rows), matrix(0, rows, 3), -stats::runif(rows)),
       sources = stretches(rows, cols), groups = stretches(rows, cols, 0.5),
       days = stretches(rows, cols, 0.02), trace = "none")
}

# The accessors read the chains alone: no study is needed.
hand_fit <- function(chains, cols) {
  for (k in seq_along(chains)) {
    colnames(chains[[k]]$draws) <- trace_columns
    for (m in c("sources", "groups", "days")) colnames(chains[[k]][[m]]) <- sprintf("P%d", seq_len(cols))
  }
  new_velquor_fit(chains, data = NULL, start = NULL, settings = list(burnin = 0L, thin = 1L))
}

test_that("the accessors give the dense matrices' rows, for every burn-in and thinning", {
  set.seed(1)
  cases <- list(list(rows = 40, cols = 7, burnin = 0, thin = 1),
                list(rows = 40, cols = 7, burnin = 13, thin = 4),
                list(rows = 1, cols = 3, burnin = 0, thin = 1),
                list(rows = 25, cols = 1, burnin = 24, thin = 1),
                list(rows = 30, cols = 0, burnin = 5, thin = 2))
  for (cs in cases) {
    label <- sprintf("%d x %d, burnin %d, thin %d", cs$rows, cs$cols, cs$burnin, cs$thin)
    dense <- list(dense_chain(cs$rows, cs$cols), dense_chain(cs$rows, cs$cols))
    fit <- hand_fit(dense, cs$cols)
    expect_s3_class(fit$chains[[1]]$days, "velquor_runs")
    expect_identical(unname(as.matrix(fit$chains[[2]]$groups)), dense[[2]]$groups)
    expect_output(print(fit$chains[[1]]$days), sprintf("A compact %d x %d matrix", cs$rows, cs$cols))
    rows <- which(seq_len(cs$rows) > cs$burnin & (seq_len(cs$rows) - cs$burnin - 1) %% cs$thin == 0)
    kept <- kept_chains(fit, cs$burnin, cs$thin)
    for (m in c("draws", "sources", "groups", "days")) {
      want <- rbind(dense[[1]][[m]][rows, , drop = FALSE], dense[[2]][[m]][rows, , drop = FALSE])
      got <- pooled(fit, m, cs$burnin, cs$thin)
      expect_equal(unname(got), unname(want), label = paste(label, m))
      if (m != "draws" && cs$cols > 0) expect_identical(colnames(got), sprintf("P%d", seq_len(cs$cols)))
      expect_equal(unname(kept[[2]][[m]]), unname(dense[[2]][[m]][rows, , drop = FALSE]),
                   label = paste(label, m, "kept"))
      expect_true(is.matrix(kept[[1]][[m]]))
    }
    expect_identical(kept[[1]]$iteration, rows)
    # Counts of each patient's values, from the runs, as a table of the rows.
    for (m in c("sources", "days")) {
      want <- rbind(dense[[1]][[m]][rows, , drop = FALSE], dense[[2]][[m]][rows, , drop = FALSE])
      tab <- as.data.frame(table(patient = col(want), value = want), stringsAsFactors = FALSE)
      tab <- tab[tab$Freq > 0, ]
      tab <- tab[order(as.integer(tab$patient), as.integer(tab$value)), ]
      got <- kept_values(fit, m, cs$burnin, cs$thin)
      expect_identical(got$patient, as.integer(tab$patient), label = paste(label, m))
      expect_identical(got$value, as.integer(tab$value), label = paste(label, m))
      expect_identical(got$count, as.numeric(tab$Freq), label = paste(label, m))
      expect_identical(attr(got, "total"), 2L * length(rows))
    }
    if (cs$cols >= 3) {
      some <- pooled_patients(fit, "days", c(3, 1), cs$burnin, cs$thin)
      expect_identical(unname(some), unname(rbind(dense[[1]]$days[rows, c(3, 1), drop = FALSE],
                                                  dense[[2]]$days[rows, c(3, 1), drop = FALSE])))
      expect_identical(pooled_patients(fit, "groups", c("P3", "P1"), cs$burnin, cs$thin),
                       pooled_patients(fit, "groups", c(3L, 1L), cs$burnin, cs$thin))
    }
  }
  fit <- hand_fit(list(dense_chain(5, 3)), 3)
  expect_error(pooled_patients(fit, "days", "P9"), "unknown patient P9", class = "velquor_input_error")
  expect_error(pooled_patients(fit, "days", 4), "patients must be numbers from 1 to 3", class = "velquor_input_error")
  expect_error(pooled(fit, "network"), "must be one of", class = "velquor_input_error")
})

test_that("parts of a chain join into the runs of the whole; a chain cut keeps its first rows", {
  set.seed(2)
  for (rows in list(c(10, 15), c(1, 1), c(0, 6), c(6, 0), c(30, 1))) {
    a <- stretches(rows[1], 5)
    b <- stretches(rows[2], 5)
    # Columns that go on across the join, and columns that change there.
    if (rows[1] > 0 && rows[2] > 0) b[1, 1:3] <- a[rows[1], 1:3]
    joined <- join_runs(compact_matrix(a), compact_matrix(b))
    expect_identical(joined, compact_matrix(rbind(a, b)), label = paste(rows, collapse = "+"))
    whole <- rbind(a, b)
    for (keep in unique(c(0, 1, rows[1], nrow(whole)))) {
      expect_identical(head_runs(compact_matrix(whole), keep),
                       compact_matrix(whole[seq_len(keep), , drop = FALSE]), label = paste("head", keep))
    }
  }
})

test_that("a fit of the sampler's size is held in a small part of its dense size", {
  set.seed(3)
  dense <- dense_chain(2000, 300)
  dense$sources <- stretches(2000, 300, 0.01)
  fit <- hand_fit(list(dense), 300)
  net <- sum(vapply(c("sources", "groups", "days"), function(m) as.numeric(object.size(fit$chains[[1]][[m]])), 0))
  expect_lt(net, 0.5 * 3 * as.numeric(object.size(dense$sources)))
})

test_that("a fit put together with dense chains answers as its compact form", {
  set.seed(4)
  dense <- list(dense_chain(12, 4), dense_chain(12, 4))
  compact <- hand_fit(dense, 4)
  loose <- compact
  loose$chains <- lapply(dense, function(ch) {
    for (m in c("sources", "groups", "days")) colnames(ch[[m]]) <- sprintf("P%d", 1:4)
    colnames(ch$draws) <- trace_columns
    ch
  })
  for (m in c("sources", "groups", "days")) {
    expect_identical(pooled(loose, m, 3, 2), pooled(compact, m, 3, 2), label = m)
    expect_identical(kept_chains(loose, 3)[[2]][[m]], kept_chains(compact, 3)[[2]][[m]], label = m)
    expect_identical(kept_values(loose, m), kept_values(compact, m), label = m)
  }
})

test_that("burnin and thin default to NULL in every exported function that takes them", {
  ns <- asNamespace("velquor")
  takers <- Filter(function(f) {
    fn <- get(f, ns)
    is.function(fn) && any(c("burnin", "thin") %in% names(formals(fn)))
  }, c(getNamespaceExports("velquor"), "summary.velquor_fit", "plot.velquor_fit"))
  # network_mcmc() keeps its written arguments, which hold neither.
  expect_true(all(c("read_trace", "read_days", "read_fit", "velquor_mcmc", "who_colonised_whom",
                    "summary.velquor_fit", "velquor_report") %in% takers))
  for (f in takers) {
    fm <- formals(get(f, ns))
    expect_null(fm$burnin, label = paste(f, "burnin"))
    expect_null(fm$thin, label = paste(f, "thin"))
    expect_true(all(c("burnin", "thin") %in% names(fm)), label = f)
  }
})

test_that("the default burn-in is a tenth of the run, within the warm-up and half of it", {
  # iterations -> burn-in: short runs keep their second half, long runs
  # leave out the warm-up or a tenth, whichever is longer.
  cases <- rbind(c(1, 0), c(2, 1), c(300, 150), c(2000, 1000), c(2001, 1000),
                 c(4000, 1000), c(10000, 1000), c(10009, 1000), c(60000, 6000))
  for (k in seq_len(nrow(cases))) {
    expect_identical(default_burnin(cases[k, 1]), as.integer(cases[k, 2]),
                     label = paste(cases[k, 1], "iterations"))
  }
  # A run, its files read again and its continuation all make that choice.
  future::plan(future::sequential)
  fit <- velquor_mcmc(ward_example$data, iter = 2400, n_aug = 1, chains = 1, quiet = TRUE)
  expect_identical(fit$settings$burnin, 1000L)
  expect_equal(kept_chains(fit)[[1]]$iteration, 1001:2400)
  expect_identical(read_fit(fit$settings$trace_files, ward_example$data)$settings$burnin, 1000L)
  more <- continue_mcmc(fit, iter = 8000, quiet = TRUE)
  expect_identical(more$settings$burnin, 1040L)
})
