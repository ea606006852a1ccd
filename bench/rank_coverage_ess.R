# How much 95% coverage a calibrated sampler loses to autocorrelation
# alone: chains of AR(1) draws whose stationary law is the posterior N(0, 1)
# and a truth drawn from it, at several effective sample sizes; the rank of
# the truth among the draws, as bench/is_modes.R takes it.  The end bins
# of the ten-bin rank histogram grow as the ESS falls (the U shape).
#   Rscript bench/rank_coverage_ess.R [draws per chain = 10000] [replicates = 4000]
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 10000L
reps <- if (length(args) >= 2) as.integer(args[2]) else 4000L
set.seed(1)
cat(sprintf("%d draws per chain, %d chains per ESS\n", n, reps))
for (ess in c(10, 25, 50, 100, 200, 1000, n)) {
  rho <- (n - ess) / (n + ess)  # ESS = n (1 - rho) / (1 + rho)
  rank <- vapply(seq_len(reps), function(r) {
    x <- stats::filter(stats::rnorm(n, sd = sqrt(1 - rho^2)), rho, method = "recursive",
                       init = stats::rnorm(1))
    mean(x < stats::rnorm(1))
  }, 0)
  bins <- as.vector(table(cut(rank, seq(0, 1, 0.1), include.lowest = TRUE))) / reps * 200
  cat(sprintf("  ESS %5.0f: coverage %.3f (se %.3f), ten-bin histogram per 200 wards %s\n", ess,
              mean(rank > 0.025 & rank < 0.975), sqrt(0.95 * 0.05 / reps),
              paste(sprintf("%.0f", bins), collapse = " ")))
}
