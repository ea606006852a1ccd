# Times read_trace() on a trace of 10,000 iterations of 2,000 patients.
# Run from the package root: Rscript bench/read_trace_bench.R
# Uses the installed velquor, or the sources in R/ when it is not installed.
if (requireNamespace("velquor", quietly = TRUE)) {
  read_trace <- velquor::read_trace
} else {
  source("R/read.R")
}

n_iter <- 10000L
n_patients <- 2000L
file <- tempfile(fileext = ".txt")
set.seed(1)
con <- file(file, "w")
chunk <- 500L
for (first in seq(1L, n_iter, by = chunk)) {
  k <- min(chunk, n_iter - first + 1L)
  par <- matrix(sprintf("%.8f", stats::runif(6 * k)), k)
  cnt <- matrix(sprintf("%d", sample(0:200, 3 * k, TRUE)), k)
  ll <- sprintf("%.6f", -stats::runif(k, 1000, 2000))
  pat <- matrix(sprintf("%d", sample(0:n_patients, 2 * n_patients * k, TRUE)), k)
  writeLines(do.call(paste, c(as.data.frame(cbind(par, cnt, ll, pat)), sep = "\t")), con)
}
close(con)

cat(sprintf("trace: %d lines, %d patients, %.0f MB\n", n_iter, n_patients,
            file.size(file) / 2^20))
seconds <- system.time(tr <- read_trace(file, n_patients))[["elapsed"]]
stopifnot(nrow(tr$draws) == n_iter, ncol(tr$sources) == n_patients)
cat(sprintf("read_trace: %.2f seconds\n", seconds))
unlink(file)
