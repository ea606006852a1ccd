# The answers about days and clusters on the large fit of bench/fit_memory.R
# (4 chains x 10,000 iterations x 20,000 patients, from synthetic traces and
# days files written by another process): time of each and the session's
# peak resident set (VmHWM) after it, beside patient_status().
#   Rscript bench/answers_days_large.R [chains = 4] [iterations = 10000] [patients = 20000]
library(velquor)
argv <- commandArgs(trailingOnly = TRUE)
chains <- if (length(argv) >= 1) as.integer(argv[1]) else 4L
iter <- if (length(argv) >= 2) as.integer(argv[2]) else 10000L
n <- if (length(argv) >= 3) as.integer(argv[3]) else 20000L
# Its writer of synthetic traces, without running its own parts.
memory_bench <- new.env()
memory_bench$commandArgs <- function(...) "none"
sys.source("bench/fit_memory.R", memory_bench)
source("bench/proc_status.R")

dir <- tempfile("velquor-large-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
written <- system.time(memory_bench$write_large(dir, chains, iter, n))[["elapsed"]]
data <- readRDS(file.path(dir, "data.rds"))
files <- file.path(dir, sprintf("WGS_mcmc%d.txt", seq_len(chains)))
fit <- read_fit(files, data, genetic_model = "none")
cat(sprintf("%d chains x %d iterations x %d patients (written in %.0f s); peak RSS after read_fit(): %.0f MB\n",
            chains, iter, n, written, status_mb("VmHWM")))
invisible(loadNamespace("Matrix"))
answers <- list(patient_status = function() patient_status(fit),
                colonisation_days = function() colonisation_days(fit),
                epidemic_curve_week = function() epidemic_curve(fit, by = "week"),
                clusters = function() clusters(fit))
cat(sprintf("%-20s %8s %8s %14s\n", "answer", "seconds", "ratio", "peak RSS (MB)"))
base <- NA
for (nm in names(answers)) {
  t <- system.time(value <- answers[[nm]]())[["elapsed"]]
  if (is.na(base)) base <- t
  cat(sprintf("%-20s %8.1f %8.2f %14.0f\n", nm, t, t / base, status_mb("VmHWM")))
}
cat(sprintf("clusters: %d, of %d patients\n", nrow(value$summary), sum(value$summary$size)))
