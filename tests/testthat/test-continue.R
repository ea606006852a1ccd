# A chain run in two parts equals one run of the whole length, draw for
# draw, wherever the first part ended: the network, the parameters, the
# step sizes and the acceptances counted towards the next tuning (every
# 1000 iterations) all carry over, with the random-number state.

test_that("a continued run equals one run of the total length", {
  future::plan(future::sequential)
  d <- ward_example$data
  cases <- expand.grid(kernel = c("reference", "exact"), model = c("IS", "TD"),
                       split = c(1000, 650), stringsAsFactors = FALSE)
  # The TD cases add and remove colonisations too; 650 splits between tunings
  # and inside the exact kernel's warm-up, in which its slice widths adapt
  # (the warm-up is fixed here: by default it is the burn-in, half of iter).
  # The exact kernel's 35 steps per iteration have p, z and beta updated
  # once more between them.
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    run <- function(iter) {
      velquor_mcmc(d, iter = iter, n_aug = if (cs$kernel == "exact") 35 else 8, chains = 2,
                   seed = 3, quiet = TRUE,
                   kernel = cs$kernel, genetic_model = cs$model,
                   sampler = velquor_sampler(warmup = 800))
    }
    whole <- run(1300)
    first <- run(cs$split)
    more <- continue_mcmc(first, 1300 - cs$split, quiet = TRUE)
    label <- paste(cs, collapse = " ")
    for (k in 1:2) {
      for (m in c("iteration", "draws", "sources", "groups", "days")) {
        expect_identical(kept_chains(more, burnin = 0)[[k]][[m]],
                         kept_chains(whole, burnin = 0)[[k]][[m]], label = paste(label, k, m))
      }
      expect_identical(more$chains[[k]]$stepsd, whole$chains[[k]]$stepsd, label = paste(label, k))
    }
    expect_equal(more$settings$iter, 1300, label = label)
    expect_equal(more$settings$burnin, 650, label = label)
    parts <- more$chains[[2]]$parts
    expect_equal(parts, c(file.path(first$settings$out_dir, "WGS_mcmc2.txt"),
                          file.path(first$settings$out_dir, sprintf("from%d", cs$split + 1),
                                    "WGS_mcmc2.txt")), label = label)
    expect_equal(more$chains[[2]]$days_parts, sub("WGS_mcmc", "WGS_days", parts), label = label)
  }
})

test_that("velquor_mcmc() given a fit continues it, and what cannot be continued is refused", {
  future::plan(future::sequential)
  d <- ward_example$data
  fit <- velquor_mcmc(d, iter = 40, n_aug = 5, chains = 1, seed = 2, quiet = TRUE)
  again <- velquor_mcmc(fit, iter = 30, quiet = TRUE)
  # A second continuation of the same fit writes where the first did.
  expect_error(continue_mcmc(fit, 10, quiet = TRUE), "from41' holds the traces of an earlier run")
  twice <- continue_mcmc(continue_mcmc(fit, 10, quiet = TRUE, overwrite = TRUE), 20, quiet = TRUE)
  expect_identical(twice$chains[[1]]$draws, again$chains[[1]]$draws)
  expect_equal(range(again$chains[[1]]$iteration), c(1, 70))
  expect_length(twice$chains[[1]]$parts, 3)
  expect_error(continue_mcmc(fit, 0), "iter must be one whole number, at least 1")
  refit <- read_fit(fit$settings$trace_files, d)
  expect_error(continue_mcmc(refit, 10), "this fit holds no chain states to continue from")
  expect_error(continue_mcmc(d, 10), "fit must be a velquor_fit")
  damaged <- fit
  damaged$chains[[1]]$carry$added <- 1:3
  expect_error(continue_mcmc(damaged, 10), "chain 1: its state to continue from is damaged \\(added\\)")
  damaged <- fit
  damaged$chains[[1]]$carry$counts[4] <- 3L
  expect_error(continue_mcmc(damaged, 10), "chain 1: its state to continue from is damaged \\(counts\\)")
  # A chain of the exact kernel resumes only from rates in their support.
  damaged <- fit
  damaged$chains[[1]]$carry$params[5] <- 2
  expect_error(continue_mcmc(damaged, 10),
               "chain 1: the rates to continue from are outside their support: gamma_G \\(2\\) must be in \\(0, 1\\)",
               class = "velquor_input_error")
})

test_that("a chain continued in another R process goes on with the same draws", {
  d <- ward_example$data
  future::plan(future::sequential)
  fit <- velquor_mcmc(d, iter = 120, n_aug = 5, chains = 2, seed = 6, quiet = TRUE)
  here <- continue_mcmc(fit, 80, quiet = TRUE)
  local_multisession()
  there <- continue_mcmc(fit, 80, quiet = TRUE, overwrite = TRUE)
  for (k in 1:2) expect_identical(there$chains[[k]]$draws, here$chains[[k]]$draws)
})
