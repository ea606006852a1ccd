# Posterior predictive checks on simulated wards: how often the observed
# statistics fall inside their 95% predictive bands when the fitted genetic
# model is the one that simulated the ward, and when it is the other.
#   Rscript bench/ppc_calibration.R [wards = 100] [iterations = 3000] [cores = 6] [patients = 150] [days = 100] [sequenced patients = 30] [sequences per patient = 2] [studies = 200] [start = default|truth]
# Each ward is simulated under IS or TD with the parameters below, both
# models fit it (exact kernel, one chain, the first half dropped), and
# ppc() compares it with `studies` predictive studies.  Reported per truth
# and fitted model, for each statistic: the share of its rows inside the
# band (over all wards and rows, with a standard error from the wards) and
# the share of wards where it, or for the vector statistics any of its rows,
# is outside ("flagged").
# With start = truth every chain starts from the simulated network (under
# the other model, with each importation in a group of its own), which
# tells a model that does not fit from a chain that has not found the
# posterior's mode (under IS a chain from the default start can stay in
# states that split a group for many thousand iterations).
# Posterior predictive bands are conservative: under the true model the
# share inside is at least the nominal one, not equal to it.
suppressPackageStartupMessages(library(velquor))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))

args <- commandArgs(trailingOnly = TRUE)
arg <- function(k, default) if (length(args) >= k) as.integer(args[k]) else default
n_wards <- arg(1, 100L)
iter <- arg(2, 3000L)
cores <- arg(3, 6L)
ward <- c(patients = arg(4, 150L), days = arg(5, 100L), sequences = arg(6, 30L),
          per_patient = arg(7, 2L))
studies <- arg(8, 200L)
from_truth <- length(args) >= 9 && identical(args[9], "truth")
models <- c("IS", "TD")

truth <- c(p = 0.1, z = 0.8, beta = 0.015, gamma = 0.1, gamma_G = 0.01, tpar = 0.4)
# `prior` is the calibration wards' (calibration.R).

# The importation each patient's sources lead back to (0 when not colonised).
chain_roots <- function(truth) {
  root <- truth$source
  repeat {
    up <- ifelse(root > 0, truth$source[pmax(root, 1L)], 0L)
    if (all(up == root)) return(root)
    root <- up
  }
}

# Job j is ward (j - 1) %% n_wards + 1 simulated under the
# ((j - 1) %/% n_wards + 1)-th model, fitted by both.
one_ward <- function(j) {
  simulated <- models[(j - 1L) %/% n_wards + 1L]
  w <- (j - 1L) %% n_wards + 1L
  set.seed(w + if (simulated == "IS") 0L else 100000L)
  sim <- simulate_ward(num_patients = ward[["patients"]], studyspan = ward[["days"]],
                       p = truth[["p"]], z = truth[["z"]], beta = truth[["beta"]],
                       gamma = truth[["gamma"]], gamma_G = truth[["gamma_G"]],
                       tpar = truth[["tpar"]], genetic_model = simulated,
                       n_sequences = ward[["sequences"]],
                       sequences_per_patient = ward[["per_patient"]])
  rows <- lapply(models, function(fitted) {
    dir <- file.path(tempdir(), sprintf("ppc-%s-%d-%s", simulated, w, fitted))
    start <- NULL
    if (from_truth) {
      start <- sim$truth[c("pid", "coltime", "source", "group")]
      # Under TD every importation founds a group; acquisitions follow their source's.
      if (fitted == "TD") start$group <- chain_roots(sim$truth)
    }
    fit <- velquor_mcmc(sim$data, iter = iter, genetic_model = fitted, chains = 1, seed = w,
                        prior = prior, out_dir = dir, quiet = TRUE, start = start)
    set.seed(w)
    check <- suppressWarnings(ppc(fit, n = studies))
    unlink(dir, recursive = TRUE)
    x <- as.data.frame(unclass(check))
    x <- x[!is.na(x$inside), ]
    x$statistic <- ifelse(x$statistic == "mean_distance",
                          paste("mean distance", x$label), x$statistic)
    data.frame(simulated = simulated, fitted = fitted, ward = w,
               statistic = x$statistic, inside = x$inside)
  })
  do.call(rbind, rows)
}

started <- Sys.time()
res <- run_wards(seq_len(length(models) * n_wards), one_ward, cores)
minutes <- as.numeric(difftime(Sys.time(), started, units = "mins"))
utils::write.csv(res, sprintf("ppc_calibration_%s.csv", if (from_truth) "truth" else "default"),
                 row.names = FALSE)

cat(sprintf(paste0("Posterior predictive checks: %d wards per simulated model (%d patients, %d days, ",
                   "%d sequenced patients x %d sequences), parameters %s; %d iterations, ",
                   "%d studies per check, chains started %s; %.1f minutes on %d workers\n"),
            n_wards, ward[["patients"]], ward[["days"]], ward[["sequences"]], ward[["per_patient"]],
            paste(names(truth), truth, sep = " = ", collapse = ", "), iter, studies, if (from_truth) "at the truth" else "by default", minutes, cores))
order_of <- c("positives_per_week", "first_positive_day", "share_ever_positive",
              "distance_within_patient", "distance_within_cluster", "distance_between_clusters",
              "mean distance within patient", "mean distance within cluster",
              "mean distance between clusters")
for (simulated in models) for (fitted in models) {
  r <- res[res$simulated == simulated & res$fitted == fitted, ]
  cat(sprintf("\nsimulated %s, fitted %s (%d wards)%s\n", simulated, fitted,
              length(unique(r$ward)), if (simulated == fitted) ": the true model" else ""))
  cat(sprintf("  %-32s %8s %6s %8s\n", "statistic", "inside", "se", "flagged"))
  for (s in intersect(order_of, unique(r$statistic))) {
    rs <- r[r$statistic == s, ]
    per_ward <- tapply(rs$inside, rs$ward, mean)
    se <- stats::sd(per_ward) / sqrt(length(per_ward))
    flagged <- mean(tapply(!rs$inside, rs$ward, any))
    cat(sprintf("  %-32s %7.1f%% %5.1f%% %7.1f%%\n", s, 100 * mean(rs$inside), 100 * se,
                100 * flagged))
  }
}
