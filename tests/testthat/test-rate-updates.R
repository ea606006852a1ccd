# The exact kernel's updates of the rates as R sets them (velquor_sampler()):
# the settings' checks, the default a user gets, and the reference kernel,
# which keeps its random walks whatever the settings say.  Their law is
# tested natively (tests/native/slice_updates_test.cpp).

test_that("velquor_sampler() refuses settings it cannot run, naming them", {
  bad <- list(
    list(list(method = "gibbs"), "method must be one of \"slice\", \"walk\", not \"gibbs\""),
    list(list(sweeps = 0), "sweeps must be one whole number, at least 1"),
    list(list(sweeps = 1.5), "sweeps must be one whole number"),
    list(list(sweeps = 1001), "sweeps must be at most 1000"),
    list(list(warmup = -1), "warmup must be one whole number, at least 0"),
    list(list(pair_coordinates = NA), "pair_coordinates must be TRUE or FALSE"),
    list(list(width = 0), "width must be one number from 1e-4 to 20"),
    list(list(width = c(1, 2)), "width must be one number")
  )
  for (case in bad) expect_error(do.call(velquor_sampler, case[[1]]), case[[2]])
  expect_error(velquor_mcmc(ward_example$data, sampler = list(method = "slice")),
               "sampler must be made by velquor_sampler\\(\\)")
  expect_output(print(velquor_sampler()), "slice updates of the rates, 2 sweeps")
  expect_output(print(velquor_sampler("walk")), "random-walk updates")
})

test_that("by default the exact kernel slice-samples the rates and leaves the step sizes", {
  future::plan(future::sequential)
  d <- ward_example$data
  run <- function(...) {
    velquor_mcmc(d, iter = 1100, n_aug = 5, chains = 1, seed = 4, quiet = TRUE,
                 genetic_model = "TD", ...)
  }
  slice <- run()
  ch <- slice$chains[[1]]
  expect_equal(ch$stepsd, velquor_stepsd())
  expect_false(any(grepl("^s1=", ch$console)))
  # Every rate moves in (almost) every iteration.
  moved <- colMeans(diff(ch$draws[, c("beta", "gamma", "gamma_G", "tpar")]) != 0)
  expect_true(all(moved > 0.99))
  # The warm-up is the burn-in when that is shorter than 1000 iterations.
  expect_equal(slice$settings$sampler[["warmup"]], 550)

  walk <- run(sampler = velquor_sampler("walk"))
  expect_true(any(grepl("^s1=", walk$chains[[1]]$console)))
  expect_false(isTRUE(all.equal(walk$chains[[1]]$stepsd, velquor_stepsd())))
})

test_that("the reference kernel keeps its updates whatever the sampler settings", {
  future::plan(future::sequential)
  d <- ward_example$data
  run <- function(...) {
    velquor_mcmc(d, iter = 1100, n_aug = 5, chains = 1, seed = 4, quiet = TRUE,
                 genetic_model = "IS", kernel = "reference", ...)
  }
  a <- run()$chains[[1]]
  b <- run(sampler = velquor_sampler(sweeps = 7, warmup = 10))$chains[[1]]
  for (m in c("draws", "sources", "groups", "stepsd")) {
    expect_identical(a[[m]], b[[m]], label = m)
  }
  expect_identical(sub("File: .*", "", a$console), sub("File: .*", "", b$console))
})

test_that("the exact kernel's rates stay in their support where only their priors speak", {
  future::plan(future::sequential)
  # No sequences: gamma and gamma_G follow their priors alone, and tpar too
  # under TD; priors of mean 20 put about 95% of their mass above 1 before
  # their restriction to the support.
  set.seed(5)
  d <- simulate_ward(num_patients = 40, studyspan = 30, p = 0.2, beta = 0.02, n_sequences = 0)$data
  prior <- velquor_prior(gamma_mean = 20, gamma_G_mean = 20, tpar_mean = 20)
  for (model in c("IS", "TD")) {
    for (method in c("slice", "walk")) {
      label <- paste(model, method)
      fit <- velquor_mcmc(d, iter = 400, n_aug = 10, chains = 1, seed = 2, quiet = TRUE,
                          genetic_model = model, prior = prior,
                          sampler = velquor_sampler(method),
                          stepsd = velquor_stepsd(gamma = 0.5, gamma_G = 0.5, tpar = 0.5))
      x <- as.data.frame(fit$chains[[1]]$draws[, c("gamma", "gamma_G", "tpar")])
      expect_true(all(x$gamma > 0 & x$gamma < 1 & x$gamma_G > 0 & x$gamma_G < 1), label = label)
      inside <- if (model == "TD") x$tpar > 0 & x$gamma * x$tpar < 1 else x$tpar > 0 & x$tpar < 1
      expect_true(all(inside), label = label)
      within <- if (model == "TD") x$gamma * x$tpar else x$gamma
      expect_true(all(x$gamma_G < within), label = label)
      # Each explores its restricted prior, nearly flat on (0, 1).
      expect_gt(max(x$gamma_G), 0.7, label = label)
    }
  }
})
