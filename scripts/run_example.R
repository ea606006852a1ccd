# Runs the bundled example ward through network_mcmc() and summarises the
# trace.  Usage: Rscript scripts/run_example.R [output folder]
# (bash scripts/run_example.sh installs everything first).
if (!requireNamespace("velquor", quietly = TRUE)) {
  stop("velquor is not installed; run `bash scripts/run_example.sh`.", call. = FALSE)
}
library(velquor)

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args) > 0) args[1] else tempdir()
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
out_dir <- normalizePath(out_dir)

set.seed(1)
run <- do.call(network_mcmc, velquor_example(
  n_iter = 2000L, n_aug = 10L, genmodel = 1L, augmode = 1L, print_exp = 2,
  out_prefix = file.path(out_dir, "")
))

trace <- utils::read.delim(run$trace, header = FALSE)
columns <- c("p", "z", "beta", "gamma", "gamma_G", "tpar",
             "n_imports", "n_acq", "n_groups", "loglik")
names(trace)[seq_along(columns)] <- columns

cat("\n\nTrace file: ", run$trace, "\n", sep = "")
cat(nrow(trace), " iterations, ", ncol(trace), " fields per line\n\n", sep = "")
cat("First iterations:\n")
print(utils::head(trace[columns], 5), row.names = FALSE)
second_half <- trace[seq(nrow(trace) %/% 2 + 1, nrow(trace)), columns]
cat("\nMeans over the second half:\n")
print(signif(colMeans(second_half), 4))
cat("\nTuned step sizes:", format(run$stepsd), "\n")
