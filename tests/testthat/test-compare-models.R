# compare_models() against the marginal likelihood worked out exactly on a
# ward small enough to list every valid state (helper-enumerate.R), and the
# run's own promises: the same numbers from the same seed on any plan, its
# refusals, and its warning when the errors leave the models undecided.

enum_study <- function(ward = enum_ward()) {
  hit <- which(ward$results[, -1] != -1L, arr.ind = TRUE)
  results <- data.frame(pid = ward$results[hit[, 1], 1], day = hit[, 2],
                        result = ward$results[, -1][hit])
  ward_data(data.frame(pid = ward$pid, adm = ward$adm, dis = ward$dis), results,
            sequences = ward$seq_pid, distance = ward$distance, studyspan = ward$span)
}

# log of the integral of exp(f(x)) dx over (0, hi), on a grid of log x; f
# takes the grid's values and gives a matrix, one column per value.
log_integrate <- function(f, hi, lo = 1e-9, n = 241) {
  u <- seq(log(lo), log(hi), length.out = n)
  v <- f(exp(u))
  v <- sweep(v, 2, u, "+")
  top <- apply(v, 1, max)
  w <- rep(1, n)
  w[c(1, n)] <- 0.5
  top + log(exp(v - top) %*% w * diff(u[1:2]))
}

# log Z_b: the tempered target summed over every valid state and
# integrated over the six rates under the default priors (uniform p and z;
# exponential means 1 for the others, restricted to their support, which
# orders gamma_G below the rate within a group).  The
# normalising constants of the priors are left out: they cancel in Z_1 / Z_0.
enum_log_z <- function(ward, genmodel, b) {
  st <- enum_valid_states(ward, genmodel, 2L)
  N <- length(ward$pid)
  tp <- enum_start_tp(ward)
  base <- enum_loglik_terms(st, ward, c(enum_params[1:2], beta = 1, enum_params[4:6]), 3L)
  imports <- base$n_imports
  lz <- lbeta(1 + imports, 1 + N - imports) + lbeta(1 + b * tp, 1 + b * base$fn)
  # The transmission term depends on the network alone.
  net <- enum_key(cbind(st$coltime, st$source, st$imported))
  first <- !duplicated(net)
  rep_st <- lapply(st, function(m) m[first, , drop = FALSE])
  trans <- log_integrate(function(x) {
    sapply(x, function(beta) {
      enum_loglik_terms(rep_st, ward, c(enum_params[1:2], beta = beta, enum_params[4:6]),
                        3L)$other - beta
    })
  }, hi = 60)
  lz <- lz + trans[match(net, net[first])]
  # What the genetic term and the labels' weight see: groups and importations.
  gkey <- enum_key(cbind(st$group, st$imported))
  gfirst <- !duplicated(gkey)
  g_st <- lapply(st, function(m) m[gfirst, , drop = FALSE])
  groups_term <- function(t) {
    if (genmodel != 1) return(0)
    imp <- g_st$imported == 1
    G <- rowSums(imp & g_st$group == matrix(ward$pid, nrow(imp), N, byrow = TRUE))
    I <- rowSums(imp)
    G * log(t) + (I - G) * log(1 - t)
  }
  gen_b <- function(g, gg, t) {
    full <- enum_genetic_term(g_st, ward, c(enum_params[1:3], gamma = g, gamma_G = gg, tpar = t),
                              genmodel)
    grp <- groups_term(t)
    grp + b * (full - grp) + enum_label_weight(g_st, ward, genmodel, t) - g - gg - t
  }
  gg0 <- 0.05
  # gamma_G enters only the pairs across groups and the order of the rates
  # (gamma_G below gamma, or below gamma * tpar under TD): its integral up
  # to each bound, from a cumulative sum on a grid of log gamma_G.
  u <- seq(log(1e-9), log(1 - 1e-9), length.out = 481)
  du <- diff(u[1:2])
  v <- sapply(exp(u), function(gg) gen_b(0.1, gg, 0.5) - gen_b(0.1, gg0, 0.5) - gg0)
  v <- sweep(matrix(v, ncol = length(u)), 2, u, "+")
  top_gg <- apply(v, 1, max)
  e <- exp(v - top_gg)
  # Below the grid's first point the mass is about its density times gamma_G.
  cum <- t(apply(e, 1, function(r) r[1] + c(0, cumsum((r[-1] + r[-length(r)]) / 2)) * du))
  cum <- matrix(cum, nrow = nrow(v))
  below <- function(bound) {
    lx <- min(log(bound), u[length(u)])
    k <- findInterval(lx, u)
    if (k == 0) return(v[, 1] + lx - u[1])
    if (k == length(u)) return(top_gg + log(cum[, k]))
    f <- (lx - u[k]) / du
    top_gg + log(cum[, k] + f * (cum[, k + 1] - cum[, k]))
  }
  inner <- log_integrate(function(x) {
    sapply(x, function(g) {
      t_hi <- if (genmodel == 2) (1 - 1e-9) / g else 1 - 1e-9
      as.vector(log_integrate(function(y) {
        sapply(y, function(t) gen_b(g, gg0, t) + gg0 + below(if (genmodel == 2) g * t else g))
      }, hi = t_hi, n = 161))
    })
  }, hi = 1 - 1e-9, n = 161)
  lz <- lz + inner[match(gkey, gkey[gfirst])]
  top <- max(lz)
  top + log(sum(exp(lz - top)))
}

test_that("below temperature 1 the trace holds the untempered observation terms", {
  ward <- enum_ward()
  dir <- withr::local_tempdir()
  set.seed(5)
  for (genmodel in 1:2) {
    st <- enum_valid_states(ward, genmodel, 2L)
    for (b in c(0, 0.4)) {
      for (r in sample(nrow(st$coltime), 4)) {
        one <- lapply(st, function(m) m[r, , drop = FALSE])
        args <- enum_args(ward, genmodel, 0L, 1L, 0L, dir, start = one)
        args$sampler <- velquor_sampler("walk", temperature = b)
        utils::capture.output(run <- do.call(network_mcmc_exact, args))
        line <- enum_read_trace(run$trace, length(ward$pid))
        params <- enum_params
        params[c("p", "z")] <- line[1, 1:2]
        terms <- enum_loglik_terms(one, ward, params, 3L)
        groups <- if (genmodel == 1) {
          imp <- one$imported == 1
          G <- sum(imp & one$group == ward$pid)
          G * log(params[["tpar"]]) + (sum(imp) - G) * log(1 - params[["tpar"]])
        } else 0
        obs <- enum_start_tp(ward) * log(params[["z"]]) + terms$fn * log(1 - params[["z"]]) +
          enum_genetic_term(one, ward, params, genmodel) - groups
        expect_lt(abs(obs - line[1, 10]), 1e-6)
      }
    }
  }
})

test_that("tempered runs keep every invariant the check mode tests, drawing as plain runs", {
  check_mode <- function(level) invisible(.C(velquor:::C_velquor_check_mode, as.integer(level)))
  dir <- withr::local_tempdir()
  run <- function(args, level) {
    check_mode(level)
    on.exit(check_mode(0))
    set.seed(3)
    utils::capture.output(out <- do.call(network_mcmc_exact, args))
    readLines(out$trace)
  }
  for (genmodel in 1:2) {
    args <- enum_args(enum_ward(), genmodel, 2L, 40L, 10L, dir)
    args$sampler <- velquor_sampler(temperature = 0.3)
    expect_identical(run(args, 2), run(args, 0))
  }
})

test_that("the stepping-stone estimate is the exact marginal likelihood of a small ward", {
  skip_on_cran()
  ward <- enum_ward()
  study <- enum_study(ward)
  exact <- c(IS = enum_log_z(ward, 1L, 1) - enum_log_z(ward, 1L, 0),
             TD = enum_log_z(ward, 2L, 1) - enum_log_z(ward, 2L, 0))
  cmp <- compare_models(study, iter = 10000, n_aug = 10, replicates = 2,
                        out_dir = withr::local_tempdir(), progress = FALSE)
  gap <- cmp$log_ml - exact[cmp$model]
  expect_true(all(abs(gap) < 3 * cmp$se + 0.02), label = paste(format(gap), collapse = ", "))
  # The Bayes factor is the difference of the exact values.
  bf <- attr(cmp, "bayes_factors")
  sign <- if (bf$model == "IS") 1 else -1
  expect_lt(abs(bf$log_bf - sign * (exact[["IS"]] - exact[["TD"]])), 3 * bf$se + 0.03)
})

test_that("a rerun with the same seed gives the same numbers, on any plan", {
  skip_on_cran()
  study <- enum_study()
  run <- function(seed) {
    compare_models(study, rungs = c(0, 0.2, 1), iter = 300, n_aug = 5, seed = seed,
                   out_dir = withr::local_tempdir(.local_envir = parent.frame(2)),
                   progress = FALSE)
  }
  first <- run(7)
  expect_identical(run(7), first)
  expect_false(identical(run(8)$log_ml, first$log_ml))
  local_multisession(2)
  expect_identical(run(7), first)
})

test_that("its arguments are refused at the boundary, naming what is wrong", {
  study <- enum_study()
  cases <- list(
    list(list(study = "ward.csv"), "study must be a ward_data object"),
    list(list(models = "none"), "models must be \"IS\", \"TD\" or both"),
    list(list(models = c("IS", "IS")), "models must be .* each once"),
    list(list(rungs = c(0.1, 1)), "rungs must increase from 0 to 1"),
    list(list(rungs = c(0, 0.5, 0.5, 1)), "rungs must increase"),
    list(list(rungs = 1), "rungs must increase"),
    list(list(iter = 10, burnin = 9), "burnin must leave at least two iterations"),
    list(list(replicates = 0), "replicates must be one whole number, at least 1"),
    list(list(sampler = "slice"), "sampler must be made by velquor_sampler")
  )
  for (case in cases) {
    args <- utils::modifyList(list(study = study, progress = FALSE), case[[1]])
    expect_error(do.call(compare_models, args), case[[2]], class = "velquor_input_error")
  }
  expect_error(velquor_sampler(temperature = 1.5), "temperature must be one number from 0 to 1",
               class = "velquor_input_error")
  expect_error(velquor_mcmc(study, iter = 10, chains = 3, sampler = list(velquor_sampler())),
               "sampler must be one velquor_sampler\\(\\) or a list of 3, one per chain, not 1",
               class = "velquor_input_error")
})

test_that("the print says which model the data favour, and warns when the errors decide nothing", {
  cmp <- structure(data.frame(model = c("IS", "TD"), log_ml = c(-120.4, -112.1),
                              se = c(0.3, 0.4), rungs = 16L, draws = 2000L),
                   class = c("velquor_model_comparison", "data.frame"))
  attr(cmp, "bayes_factors") <- data.frame(model = "TD", versus = "IS", log_bf = 8.3, se = 0.5)
  out <- capture.output(print(cmp))
  expect_true(any(grepl("TD over IS: 8.30 (se 0.50)", out, fixed = TRUE)))
  expect_true(any(grepl("The data favour TD over IS by a factor of about 4,000: very strong evidence.",
                        out, fixed = TRUE)))
  attr(cmp, "bayes_factors")$se <- 5
  expect_true(any(grepl("cannot tell TD from IS", capture.output(print(cmp)))))

  skip_on_cran()
  # Two rungs and a few iterations: the errors are far too large.
  expect_warning(compare_models(enum_study(), rungs = c(0, 1), iter = 20, n_aug = 1,
                                out_dir = withr::local_tempdir(), progress = FALSE),
                 "too large to tell", class = "velquor_model_comparison_warning")
})
