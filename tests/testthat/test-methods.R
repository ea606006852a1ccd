# Two chains of 200 iterations over three patients, with chain 2 shifted so
# that R-hat has something to see.
methods_fit <- function(genetic_model = "IS") {
  d <- ward_data(data.frame(pid = c(1, 2, 3), adm = c(1, 2, 3), dis = 10),
                 data.frame(pid = c(1, 2), day = c(2, 4), result = 1))
  set.seed(7)
  files <- vapply(1:2, function(k) {
    n <- 200
    draws <- cbind(matrix(stats::runif(n * 6, 0.1 * k, 0.1 * k + 0.5), n),
                   sample(1:2, n, TRUE), sample(0:1, n, TRUE), 1, stats::rnorm(n, -50 - k))
    sources <- cbind(1, sample(c(1, 2), n, TRUE), 0)
    groups <- cbind(1, ifelse(sources[, 2] == 1, 1, 2), 0)
    write_trace(tempfile(), draws, sources, groups)
  }, "")
  read_fit(files, d, genetic_model = genetic_model, burnin = 20, thin = 2)
}

test_that("summary gives posterior's means, intervals, R-hat and ESS over all chains", {
  fit <- methods_fit()
  # Chain 2 is shifted: R-hat far above 1.01.
  expect_warning(s <- summary(fit), "R-hat above 1.01: p \\(", class = "velquor_convergence_warning")
  expect_s3_class(s, "summary.velquor_fit")
  expect_equal(s$variable, c("p", "z", "beta", "gamma", "gamma_G", "tpar",
                             "n_imports", "n_acq", "n_groups", "loglik"))
  expect_equal(names(s), c("variable", "mean", "median", "sd", "mad", "q2.5", "q97.5",
                           "rhat", "ess_bulk", "ess_tail"))
  kept <- kept_chains(fit)
  beta <- cbind(kept[[1]]$draws[, "beta"], kept[[2]]$draws[, "beta"])
  expect_equal(nrow(beta), 90)
  expect_equal(s$mean[3], mean(beta))
  expect_equal(s$median[3], median(beta))
  expect_equal(s$q2.5[3], unname(quantile(beta, 0.025)))
  expect_equal(s$sd[3], sd(beta))
  expect_equal(s$mad[3], mad(beta))
  expect_equal(s$rhat[3], posterior::rhat(beta))
  expect_equal(s$ess_bulk[3], posterior::ess_bulk(beta))
  expect_gt(s$rhat[1], 1.05)
  expect_output(print(s), "2 chains, 90 kept iterations each")
  expect_warning(expect_output(print(fit), "velquor fit: genetic model IS"),
                 class = "velquor_convergence_warning")
})

test_that("a fit made with the reference kernel says that its intervals are not calibrated", {
  fit <- methods_fit()
  # The fixture's chains are short: what they say of convergence is tested above.
  printed <- function(x) {
    paste(suppressWarnings(utils::capture.output(print(x)), classes = "velquor_convergence_warning"),
          collapse = " ")
  }
  for (kernel in list(NULL, "exact", "reference")) {
    fit$settings$kernel <- kernel
    note <- grepl("not calibrated", printed(summary(fit)))
    expect_identical(note, identical(kernel, "reference"))
    shown <- printed(fit)
    expect_identical(grepl("not calibrated", shown), identical(kernel, "reference"))
    if (!is.null(kernel)) expect_match(shown, sprintf("%s kernel", kernel))
  }
})

test_that("without a genetic model the genetic parameters and the groups are left out", {
  fit <- methods_fit("none")
  summary <- function(...) {
    suppressWarnings(base::summary(...), classes = "velquor_convergence_warning")
  }
  expect_equal(summary(fit)$variable,
               c("p", "z", "beta", "n_imports", "n_acq", "loglik"))
  expect_equal(summary(fit, pars = c("gamma", "n_groups"))$variable, c("gamma", "n_groups"))
  expect_error(summary(fit, pars = "delta"), "unknown variables: delta")
})

test_that("draws convert to posterior and coda with chains and iterations intact", {
  fit <- methods_fit()
  arr <- posterior::as_draws_array(fit)
  expect_equal(dim(arr), c(90L, 2L, 10L))
  expect_equal(as.vector(arr[, 2, "z"]), unname(kept_chains(fit)[[2]]$draws[, "z"]))
  expect_s3_class(posterior::as_draws(fit), "draws_array")
  skip_if_not_installed("coda")
  ml <- coda::as.mcmc.list(fit, pars = c("p", "loglik"))
  expect_length(ml, 2)
  expect_equal(coda::varnames(ml), c("p", "loglik"))
  expect_equal(stats::start(ml), 21)
  expect_equal(coda::thin(ml), 2)
  expect_equal(as.vector(ml[[1]][, "loglik"]), unname(kept_chains(fit)[[1]]$draws[, "loglik"]))
})

test_that("summary gives the quantiles asked for and refuses what are not probabilities", {
  fit <- methods_fit()
  quiet <- function(x) suppressWarnings(x, classes = "velquor_convergence_warning")
  s <- quiet(summary(fit, probs = c(0.95, 0.05, 0.5), pars = c("beta", "loglik")))
  expect_equal(names(s)[6:8], c("q5", "q50", "q95"))
  beta <- c(kept_chains(fit)[[1]]$draws[, "beta"], kept_chains(fit)[[2]]$draws[, "beta"])
  expect_equal(s$q5[1], unname(quantile(beta, 0.05)))
  expect_equal(s$q95[1], unname(quantile(beta, 0.95)))
  expect_output(print(s), "q50")
  for (bad in list(1.5, -0.1, NA, "0.5", numeric(0))) {
    expect_error(summary(fit, probs = bad), "probs must be probabilities between 0 and 1",
                 class = "velquor_input_error")
  }
})

test_that("a fit converts to a draws data frame and every draws format", {
  fit <- methods_fit()
  kept <- kept_chains(fit)
  df <- as.data.frame(fit)
  expect_equal(names(df), c("chain", "iteration", trace_columns))
  expect_equal(nrow(df), 180)
  expect_equal(df$chain, rep(1:2, each = 90))
  expect_equal(df$iteration[1:3], c(21L, 23L, 25L))
  expect_equal(df$z[df$chain == 2], unname(kept[[2]]$draws[, "z"]))
  expect_equal(names(as.data.frame(fit, pars = c("beta", "n_acq"), burnin = 190)),
               c("chain", "iteration", "beta", "n_acq"))
  expect_equal(nrow(as.data.frame(fit, burnin = 190, thin = 1)), 20)
  formats <- list(as_draws_df = "draws_df", as_draws_matrix = "draws_matrix",
                  as_draws_list = "draws_list", as_draws_rvars = "draws_rvars")
  for (f in names(formats)) {
    d <- getExportedValue("posterior", f)(fit, pars = c("p", "beta"))
    expect_s3_class(d, formats[[f]])
    expect_equal(posterior::nchains(d), 2)
    expect_equal(posterior::niterations(d), 90)
    expect_equal(posterior::variables(d), c("p", "beta"))
  }
  m <- posterior::as_draws_matrix(fit)
  expect_equal(as.vector(m[91:180, "gamma"]), unname(kept[[2]]$draws[, "gamma"]))
  arr <- as.array(fit)
  expect_equal(dim(arr), c(90L, 2L, 10L))
  expect_equal(dimnames(arr)$parameter, trace_columns)
  expect_equal(arr[, 1, "tpar"], unname(kept[[1]]$draws[, "tpar"]))
})

test_that("bayesplot's functions take a fit", {
  skip_if_not_installed("bayesplot")
  fit <- methods_fit()
  p <- bayesplot::mcmc_trace(fit, pars = c("p", "beta"))
  expect_s3_class(p, "ggplot")
  expect_equal(sort(unique(as.character(p$data$parameter))), c("beta", "p"))
  expect_equal(nrow(p$data), 2 * 2 * 90)
  expect_s3_class(bayesplot::mcmc_dens_overlay(fit, pars = "z"), "ggplot")
})

test_that("trace plots have a chain legend and densities within each variable's support", {
  fit <- methods_fit()
  tr <- trace_data(fit, pars = c("p", "n_acq"))
  expect_equal(nrow(tr), 2 * 2 * 90)
  expect_equal(levels(tr$chain), c("1", "2"))
  expect_equal(tr$value[tr$chain == "2" & tr$variable == "p"], unname(kept_chains(fit)[[2]]$draws[, "p"]))
  expect_equal(levels(trace_data(fit)$variable), c("p", "z", "beta", "gamma", "gamma_G", "tpar", "loglik"))
  p <- plot_traces(fit)
  built <- ggplot2::ggplot_build(p)
  expect_equal(built$plot$labels$colour, "chain")
  expect_equal(nlevels(built$plot$data$panel), 14)
  png(tempfile(fileext = ".png"), width = 800, height = 1200)
  on.exit(dev.off())
  expect_identical(plot(fit), fit)
  plot(fit, pars = c("n_groups", "p"))
})

# Chains of a fit from their parameter columns alone (three patients).
fit_of_draws <- function(columns, burnin = 0) {
  d <- ward_data(data.frame(pid = 1:3, adm = 1, dis = 10),
                 data.frame(pid = 1, day = 1, result = 1))
  files <- vapply(columns, function(v) {
    n <- nrow(v)
    draws <- cbind(v[, 1:6], 1, 0, 1, v[, 7])
    write_trace(tempfile(), draws, matrix(c(1, 0, 0), n, 3, byrow = TRUE),
                matrix(c(1, 0, 0), n, 3, byrow = TRUE))
  }, "")
  read_fit(files, d, burnin = burnin)
}

test_that("summary warns of chains that have not converged, naming what and what to do", {
  set.seed(11)
  iid <- function() matrix(stats::runif(7 * 400, 0.2, 0.4), 400)
  good <- fit_of_draws(list(iid(), iid()))
  expect_no_warning(s <- summary(good, pars = c("p", "beta", "loglik")))
  expect_length(attr(s, "problems"), 0)
  # beta wanders as a random walk in both chains: few effective draws,
  # though the chains agree on their range.
  walk <- function() {
    m <- iid()
    m[, 3] <- 0.3 + cumsum(stats::rnorm(400, 0, 0.001))
    m
  }
  slow <- fit_of_draws(list(walk(), walk()))
  w <- tryCatch(summary(slow, pars = c("p", "beta")), warning = identity)
  expect_s3_class(w, "velquor_convergence_warning")
  expect_match(conditionMessage(w), "bulk ESS below 100 per chain \\(200 in all\\): beta \\([0-9.]+\\)")
  expect_match(conditionMessage(w), "run longer chains \\(continue_mcmc\\(fit, iter\\) adds iter")
  expect_no_match(conditionMessage(w), "p \\(")
  # print() warns once and shows the problems under the table.
  warnings <- 0
  out <- withCallingHandlers(utils::capture.output(print(slow)),
                             velquor_convergence_warning = function(w) {
                               warnings <<- warnings + 1
                               invokeRestart("muffleWarning")
                             })
  expect_equal(warnings, 1)
  expect_true(any(grepl("^Not converged, bulk ESS below", out)))
})

test_that("summaries and plots take their own burn-in and thinning", {
  fit <- methods_fit()
  quiet <- function(x) suppressWarnings(x, classes = "velquor_convergence_warning")
  expect_equal(attr(quiet(summary(fit)), "kept"), 90)
  expect_equal(attr(quiet(summary(fit, burnin = 100, thin = 1)), "kept"), 100)
  all <- quiet(summary(fit, burnin = 0, thin = 1, pars = "loglik"))
  pooled_ll <- c(fit$chains[[1]]$draws[, "loglik"], fit$chains[[2]]$draws[, "loglik"])
  expect_equal(all$mean, mean(pooled_ll))
  expect_equal(dim(posterior::as_draws_array(fit, burnin = 150, thin = 10)), c(5L, 2L, 10L))
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  expect_error(plot(fit, burnin = 200), "leaves none of the 200 iterations")
  expect_identical(plot(fit, burnin = 150, pars = "p"), fit)
})

test_that("bounded densities put their mass inside the support", {
  set.seed(3)
  area <- function(d) sum(diff(d$value) * (head(d$density, -1) + tail(d$density, -1)) / 2)
  for (model in c("IS", "TD")) {
    # Draws piled against the bounds: tpar near 1, beta and p near 0.
    fit <- fit_of_draws(list(cbind(matrix(stats::rbeta(400 * 3, 0.5, 8), 400),
                                   stats::runif(400, 0, 0.3), stats::runif(400, 0, 0.05),
                                   stats::rbeta(400, 8, 0.5), stats::rnorm(400, -80))))
    fit$settings$genetic_model <- model
    de <- density_data(fit)
    for (v in c("p", "z", "beta", "gamma", "gamma_G", "tpar")) {
      d <- de[de$variable == v, ]
      expect_gte(min(d$value), 0)
      if (v != "beta" && !(v == "tpar" && model == "TD")) expect_lte(max(d$value), 1)
      expect_equal(area(d), 1, tolerance = 0.02)
    }
    # Reflected at 0: the density at the bound is not halved.
    d <- de[de$variable == "p", ]
    expect_gt(d$density[1], 0.6 * max(d$density))
    if (model == "TD") expect_gt(max(de$value[de$variable == "tpar"]), 1)
    ll <- de[de$variable == "loglik", ]
    expect_lt(min(ll$value), min(kept_chains(fit)[[1]]$draws[, "loglik"]))
  }
  counts <- density_data(methods_fit(), pars = c("n_imports", "n_acq"))
  shares <- tapply(counts$density, list(counts$variable, counts$chain), sum)
  expect_equal(as.vector(shares), rep(1, 4))
  expect_true(all(counts$value %in% 0:2))
})
