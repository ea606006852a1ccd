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

test_that("continue_mcmc() continues a fit, and what cannot be continued is refused", {
  future::plan(future::sequential)
  d <- ward_example$data
  fit <- velquor_mcmc(d, iter = 40, n_aug = 5, chains = 1, seed = 2, quiet = TRUE)
  # A fit given as the data of a new run is refused, not quietly continued.
  expect_error(velquor_mcmc(fit, iter = 30, quiet = TRUE), "continue_mcmc\\(fit, iter\\)",
               class = "velquor_fit_error")
  expect_false(dir.exists(file.path(fit$settings$out_dir, "from41")))
  again <- continue_mcmc(fit, iter = 30, quiet = TRUE)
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
  damaged$chains[[1]]$carry$counts[4] <- fit$chains[[1]]$carry$counts[4] + 1L
  expect_error(continue_mcmc(damaged, 10), "chain 1: its state to continue from is damaged \\(counts\\)")
  # A chain of the exact kernel resumes only from rates in their support.
  damaged <- fit
  damaged$chains[[1]]$carry$params[5] <- 2
  expect_error(continue_mcmc(damaged, 10),
               "chain 1: the rates to continue from are outside their support: gamma_G \\(2\\) must be in \\(0, 1\\)",
               class = "velquor_input_error")
  damaged$chains[[1]]$carry$params[5] <- 0.5
  damaged$chains[[1]]$carry$params[4] <- 0.4
  expect_error(continue_mcmc(damaged, 10),
               "outside their support: gamma_G \\(0.5\\) must be below gamma \\(0.4\\)",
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

# A fit is a list its user may change: a continued fit is checked like a
# new start, and each of its settings like the argument of a new call,
# before anything runs (no part's folder is made).
test_that("a tampered fit is refused before anything runs, naming what is wrong", {
  future::plan(future::sequential)
  d <- ward_example$data
  fits <- list(
    exact = velquor_mcmc(d, iter = 30, n_aug = 20, chains = 2, seed = 4, quiet = TRUE),
    reference = velquor_mcmc(d, iter = 30, n_aug = 20, chains = 2, seed = 4, quiet = TRUE,
                             kernel = "reference", genetic_model = "TD"))
  positive <- which(rowSums(d$tests == 1L) > 0)[1]
  uncolour <- function(net) {
    net$coltime[positive] <- 0L
    net$source[positive] <- 0L
    net$group[positive] <- 0L
    net
  }
  input <- "velquor_input_error"
  cases <- list(
    list("beta zero", function(f) { f$chains[[1]]$carry$params[3] <- 0; f }, input,
         "chain 1: .*rate that is not positive"),
    list("gamma negative", function(f) { f$chains[[2]]$carry$params[4] <- -1; f }, input,
         "chain 2: .*rate that is not positive"),
    list("p one", function(f) { f$chains[[1]]$carry$params[1] <- 1; f }, input,
         "chain 1: .*p or z outside \\(0, 1\\)"),
    list("NaN step size", function(f) { f$chains[[1]]$carry$stepsd[2] <- NaN; f }, input,
         "damaged \\(stepsd\\)"),
    list("a positive patient uncoloured", function(f) {
      f$chains[[1]]$carry$network <- uncolour(f$chains[[1]]$carry$network)
      f$chains[[1]]$carry$counts[1] <- f$chains[[1]]$carry$counts[1] - 1L
      f
    }, "velquor_data_error", "chain 1: its network .*positive result on a day the patient is not colonised"),
    list("unknown kernel", function(f) { f$settings$kernel <- "exakt"; f }, input,
         "fit\\$settings\\$kernel must be one of \"exact\", \"reference\", not \"exakt\""),
    list("abbreviated kernel", function(f) { f$settings$kernel <- "ref"; f }, input,
         "fit\\$settings\\$kernel must be one of"),
    list("unknown model", function(f) { f$settings$genetic_model <- NULL; f }, input,
         "fit\\$settings\\$genetic_model must be one of .*not NULL"),
    list("negative n_aug", function(f) { f$settings$n_aug <- -1; f }, input,
         "fit\\$settings\\$n_aug must be one whole number, at least 0, not -1"),
    list("negative augmode", function(f) { f$settings$augmode <- -1; f }, input,
         "fit\\$settings\\$augmode must be one whole number, at least 0, not -1"),
    list("augmode 5", function(f) { f$settings$augmode <- 5; f }, input, "fit\\$settings\\$augmode .*at most 2"),
    list("thin Inf", function(f) { f$settings$thin <- Inf; f }, input, "fit\\$settings\\$thin must be one whole number"),
    list("negative prior", function(f) { f$settings$prior[["beta_mean"]] <- -1; f }, input,
         "fit\\$settings\\$prior: beta_mean must be positive"),
    list("sampler as integers", function(f) { f$settings$sampler <- c(1L, 0L, 5L, 1L, 1L); f }, input,
         "fit\\$settings\\$sampler: sweeps must be one whole number, at least 1, not 0"),
    list("sampler too short", function(f) { f$settings$sampler <- 1; f }, input,
         "fit\\$settings\\$sampler must be the six settings"),
    list("temperature above 1", function(f) { f$settings$sampler <- c(1, 2, 5, 1, 1, 2); f }, input,
         "fit\\$settings\\$sampler: temperature must be one number from 0 to 1, not 2"),
    list("no chains", function(f) { f$chains <- list(); f }, input, "fit holds no chains"),
    list("a chain cut short", function(f) { f$chains[[2]]$draws <- f$chains[[2]]$draws[-1, ]; f }, input,
         "fit\\$chains\\[\\[2\\]\\] is not a chain of this fit's data")
  )
  for (kernel in names(fits)) {
    fit <- fits[[kernel]]
    for (case in cases) {
      label <- paste(kernel, case[[1]])
      err <- tryCatch(continue_mcmc(case[[2]](fit), 10, quiet = TRUE), error = identity)
      expect_s3_class(err, c(case[[3]], "velquor_error", "error", "condition"), exact = TRUE)
      expect_match(conditionMessage(err), case[[4]], info = label)
      expect_false(dir.exists(file.path(fit$settings$out_dir, "from31")), label = label)
    }
  }
  # The reference kernel moves through states that are not valid starts
  # (here chain 2's: check_start() refuses it), and its chains continue
  # from them.
  ref <- fits$reference
  net <- ref$chains[[2]]$carry$network
  as_start <- velquor:::start_in_user_form(d, data.frame(pid = seq_len(nrow(d$patients)),
                                                         coltime = net$coltime,
                                                         source = net$source, group = net$group))
  expect_error(check_start(d, as_start), class = "velquor_data_error")
  longer <- continue_mcmc(ref, 10, quiet = TRUE)
  expect_equal(range(longer$chains[[1]]$iteration), c(1, 40))
  # Integers where doubles were, and the reverse, are the same values.
  retyped <- fits$exact
  retyped$settings$sampler <- as.integer(retyped$settings$sampler)
  for (k in 1:2) {
    for (m in c("added", "counts", "n_accept", "context")) {
      retyped$chains[[k]]$carry[[m]] <- as.double(retyped$chains[[k]]$carry[[m]])
    }
  }
  a <- continue_mcmc(fits$exact, 10, quiet = TRUE)
  b <- continue_mcmc(retyped, 10, quiet = TRUE, overwrite = TRUE)
  expect_identical(b$chains[[2]]$draws, a$chains[[2]]$draws)
})
