# compare_models() on simulated wards.
#
#   Rscript bench/compare_models.R ladder [wards] [cores]
#     The rungs' number and spacing: on wards simulated under each model,
#     every ladder is run with three seeds; printed side by side are the
#     mean estimate of log p(data | model), the spread of the estimates over
#     the seeds, the mean standard error that compare_models() reports, and
#     the chain iterations each ladder costs.
#
#   Rscript bench/compare_models.R select [wards per model] [cores] [iter]
#     Model choice: wards simulated under IS and under TD (120 patients,
#     rates drawn from the prior below, the same prior compare_models()
#     is given); the share of wards where the true model has the larger
#     marginal likelihood, and the share where the decision is confident
#     (log Bayes factor beyond two standard errors and above 1) and wrong.
#     Each ward's row is appended to a CSV as it finishes, so a run cut
#     short still reports what it did.
#
# Wards run in parallel on forked workers (at most `cores`), each with the
# sequential plan.
#
# Measured (Dec 2026, 6 cores shared):
#   ladder 3 6 1000, at 16,000 chain iterations per replicate and model, the
#   spread over three seeds of the log Bayes factor / the mean reported
#   standard error: 32 rungs (beta quantiles, a = 0.3) 0.69 / 0.77; 16 rungs
#   1.10 / 0.82; 8 rungs 1.44 / 0.84; 4 rungs 1.44 / 1.03; 16 evenly spaced
#   1.87 / 1.02.  The default is the first.
#   select 100 6 1000, all 200 wards done (26 s per ward on one core): the
#   true model has the larger estimate on 72% of the IS wards, 82% of the TD
#   wards (77% of all); the decision is confident (|log BF| > max(1, 2 se))
#   and right on 57% / 40%, confident and wrong on 8% / 2% (5% of all; at
#   |log BF| > 3, 1 ward of 200).  The wrong confident ones are mostly IS
#   wards with few groups or almost every importation alone (tpar near 1),
#   where the two models nearly coincide.

suppressPackageStartupMessages(library(velquor))

args <- commandArgs(trailingOnly = TRUE)
mode <- if (length(args) >= 1) args[[1]] else "select"
n_wards <- if (length(args) >= 2) as.integer(args[[2]]) else 100L
cores <- if (length(args) >= 3) as.integer(args[[3]]) else 6L
iter <- if (length(args) >= 4) as.integer(args[[4]]) else 1000L
out_csv <- Sys.getenv("VELQUOR_BENCH_CSV", file.path(tempdir(), paste0("compare-", mode, ".csv")))

study_prior <- velquor_prior(p_shape1 = 2, p_shape2 = 18, z_shape1 = 8, z_shape2 = 2,
                             beta_mean = 0.01, gamma_mean = 0.1, gamma_G_mean = 0.02,
                             tpar_mean = 0.5)

# The rates from the prior: the exponential ones restricted to the support
# by rejection.
draw_rates <- function(model) {
  repeat {
    r <- c(p = stats::rbeta(1, 2, 18), z = stats::rbeta(1, 8, 2),
           beta = stats::rexp(1, 1 / 0.01), gamma = stats::rexp(1, 1 / 0.1),
           gamma_G = stats::rexp(1, 1 / 0.02), tpar = stats::rexp(1, 1 / 0.5))
    ok <- r[["gamma"]] < 1 && r[["gamma_G"]] < 1 &&
      (if (model == "IS") r[["tpar"]] < 1 else r[["gamma"]] * r[["tpar"]] < 1)
    if (ok) return(r)
  }
}

simulate_one <- function(model, seed) {
  set.seed(seed)
  repeat {
    r <- draw_rates(model)
    sim <- simulate_ward(num_patients = 120, studyspan = 100, p = r[["p"]], z = r[["z"]],
                         beta = r[["beta"]], gamma = r[["gamma"]], gamma_G = r[["gamma_G"]],
                         tpar = r[["tpar"]], genetic_model = model, n_sequences = 30)
    # A ward needs sequences to tell the models apart.
    if (length(sim$data$seq_row) >= 2) return(sim)
  }
}

compare <- function(sim, rungs, seed, iter, replicates = 2) {
  dir <- tempfile("bench-cmp-")
  on.exit(unlink(dir, recursive = TRUE))
  t0 <- proc.time()[["elapsed"]]
  cmp <- withCallingHandlers(
    compare_models(sim$data, rungs = rungs, iter = iter, replicates = replicates,
                   prior = study_prior, seed = seed, out_dir = dir, progress = FALSE),
    warning = function(w) invokeRestart("muffleWarning"))
  list(cmp = cmp, seconds = proc.time()[["elapsed"]] - t0)
}

append_row <- function(row) {
  utils::write.table(row, out_csv, sep = ",", row.names = FALSE, append = file.exists(out_csv),
                     col.names = !file.exists(out_csv))
}

if (mode == "ladder") {
  ladders <- list("K=4, beta quantiles a=0.3" = velquor:::default_ladder(4, 0.3),
                  "K=8, beta quantiles a=0.3" = velquor:::default_ladder(8, 0.3),
                  "K=16, beta quantiles a=0.3" = velquor:::default_ladder(16, 0.3),
                  "K=32, beta quantiles a=0.3" = velquor:::default_ladder(32, 0.3),
                  "K=16, evenly spaced" = velquor:::default_ladder(16, 1))
  jobs <- expand.grid(ward = seq_len(n_wards), model = c("IS", "TD"),
                      ladder = names(ladders), seed = c(1L, 1001L, 2001L),
                      stringsAsFactors = FALSE)
  res <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    jb <- jobs[j, ]
    sim <- simulate_one(jb$model, 100 * jb$ward + (jb$model == "TD"))
    # The same chain iterations for every ladder: iter per rung scaled.
    K <- length(ladders[[jb$ladder]]) - 1
    it <- max(40L, as.integer(iter * 16 / K))
    r <- compare(sim, ladders[[jb$ladder]], jb$seed, it)
    cmp <- r$cmp
    data.frame(jb, truth = jb$model, it = it,
               log_ml_IS = cmp$log_ml[cmp$model == "IS"], se_IS = cmp$se[cmp$model == "IS"],
               log_ml_TD = cmp$log_ml[cmp$model == "TD"], se_TD = cmp$se[cmp$model == "TD"],
               seconds = r$seconds)
  }, mc.cores = cores)
  res <- do.call(rbind, res)
  utils::write.csv(res, out_csv, row.names = FALSE)
  res$log_bf <- res$log_ml_TD - res$log_ml_IS
  res$se_bf <- sqrt(res$se_IS^2 + res$se_TD^2)
  by <- split(res, list(res$ladder, res$ward, res$model), drop = TRUE)
  per <- do.call(rbind, lapply(by, function(d) {
    data.frame(ladder = d$ladder[1], ward = d$ward[1], model = d$model[1],
               sd_over_seeds = stats::sd(d$log_bf), mean_se = mean(d$se_bf),
               mean_log_bf = mean(d$log_bf), seconds = mean(d$seconds))
  }))
  summary <- stats::aggregate(cbind(sd_over_seeds, mean_se, seconds) ~ ladder, per, mean)
  cat("Ladders at equal cost (chain iterations), log Bayes factor TD over IS:\n")
  print(summary, row.names = FALSE)
  cat("\nPer ward:\n")
  print(per[order(per$ward, per$model, per$ladder), ], row.names = FALSE)
} else {
  jobs <- expand.grid(ward = seq_len(n_wards), model = c("IS", "TD"), stringsAsFactors = FALSE)
  # Interleaved, so that a run cut short holds wards of both models.
  jobs <- jobs[order(jobs$ward, jobs$model), ]
  if (file.exists(out_csv)) unlink(out_csv)
  invisible(parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    jb <- jobs[j, ]
    sim <- simulate_one(jb$model, 7919L * jb$ward + (jb$model == "TD"))
    r <- compare(sim, velquor:::default_ladder(), 1L, iter)
    cmp <- r$cmp
    bf <- attr(cmp, "bayes_factors")
    row <- data.frame(ward = jb$ward, truth = jb$model, winner = bf$model, log_bf = bf$log_bf,
                      se = bf$se, sequences = length(sim$data$seq_row),
                      colonised = sum(sim$truth$coltime > 0),
                      groups = length(unique(sim$truth$group[sim$truth$group > 0])),
                      t(sim$params), seconds = r$seconds)
    append_row(row)
    NULL
  }, mc.cores = cores, mc.preschedule = FALSE))
}

if (mode != "ladder") {
  res <- utils::read.csv(out_csv)
  confident <- abs(res$log_bf) > pmax(1, 2 * res$se)
  cat(sprintf("Wards done: %d (IS %d, TD %d), %d chain iterations per rung, 32 rungs, 2 replicates\n",
              nrow(res), sum(res$truth == "IS"), sum(res$truth == "TD"), iter))
  for (m in c("IS", "TD", "both")) {
    d <- if (m == "both") rep(TRUE, nrow(res)) else res$truth == m
    cat(sprintf("  true %-4s: true model wins %5.1f%%; confident and right %5.1f%%; confident and wrong %5.1f%%; median |log BF| %.2f, median se %.2f\n",
                m, 100 * mean(res$winner[d] == res$truth[d]),
                100 * mean(confident[d] & res$winner[d] == res$truth[d]),
                100 * mean(confident[d] & res$winner[d] != res$truth[d]),
                stats::median(abs(res$log_bf[d])), stats::median(res$se[d])))
  }
  cat(sprintf("  mean seconds per ward (both models, one core): %.1f\n", mean(res$seconds)))
}
