# Peak memory of one chain at stress scale (1,850 patients, 730 days, about
# 1,700 sequences, TD with additions and removals), in a fresh R process:
#   Rscript bench/stress_memory.R [iterations]   (twice: the first builds the ward)
# Prints the process's peak resident set (VmHWM) before and after the run.
library(velquor)

source("bench/proc_status.R")

argv <- commandArgs(trailingOnly = TRUE)
iter <- as.integer(if (length(argv) > 0) argv[1] else 200)
# The ward is built once and kept, so that the process measured holds only
# the study and the run.
ward_file <- file.path(tempdir(), "..", "velquor-stress-ward.rds")
if (file.exists(ward_file)) {
  data <- readRDS(ward_file)
} else {
set.seed(5)
sim <- simulate_ward(num_patients = 1850, studyspan = 730, beta = 0.002, genetic_model = "TD",
                     n_sequences = 1, mean_stay = 7)
# Several isolates of each patient with a positive result, 1,700 in all, at
# distances close within a group and far across groups.
pat <- sim$data$patients
tests <- sim$data$tests
positive <- pat$pid[rowSums(tests == 1L) > 0]
hits <- which(tests >= 0L, arr.ind = TRUE)
res <- data.frame(pid = pat$pid[hits[, 1]], day = hits[, 2], result = tests[hits])
seq_pid <- sort(sample(positive, 1700, replace = TRUE))
group <- sim$truth$group[match(seq_pid, sim$truth$pid)]
d <- matrix(sample(50:300, 1700^2, TRUE), 1700)
same <- outer(group, group, "==")
d[same] <- sample(0:15, sum(same), TRUE)
d[lower.tri(d)] <- t(d)[lower.tri(d)]
diag(d) <- 0
data <- ward_data(pat, res, sequences = seq_pid, distance = d, studyspan = 730)
saveRDS(data, ward_file)
cat("ward saved; run again to measure\n")
quit(save = "no")
}
invisible(gc())
before <- status_mb("VmHWM")
dir <- tempfile("velquor-stress-")
seconds <- system.time(
  fit <- velquor_mcmc(data, iter = iter, n_aug = 50, genetic_model = "TD", augmode = 2,
                      chains = 1, out_dir = dir, quiet = TRUE)
)[["elapsed"]]
cat(sprintf("stress scale, %d sequences, %d iterations in %.1f s: peak RSS %.1f MB before the run, %.1f MB after\n",
            length(data$seq_pid), iter, seconds, before, status_mb("VmHWM")))
unlink(dir, recursive = TRUE)
