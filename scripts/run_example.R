# The bundled example study end to end: three chains on the simulated ward,
# the posterior summary, trace and network plots as PNG files, and the true
# network against the posterior.  Usage: Rscript scripts/run_example.R [folder]
# (bash scripts/run_example.sh installs everything first).
if (!requireNamespace("velquor", quietly = TRUE)) {
  stop("velquor is not installed; run `bash scripts/run_example.sh`.", call. = FALSE)
}
library(velquor)

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args) > 0) args[1] else tempfile("velquor-example-")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
out_dir <- normalizePath(out_dir)

future::plan(future::multisession, workers = 3)
on.exit(future::plan(future::sequential), add = TRUE)

print(ward_example$data)
fit <- velquor_mcmc(ward_example$data, iter = 5000, chains = 3, seed = 1,
                    burnin = 1000, out_dir = file.path(out_dir, "traces"),
                    quiet = TRUE, overwrite = TRUE)
cat("\n")
print(summary(fit))
cat("\nPosterior counts of importations and acquisitions:\n")
print(colonisation_counts(fit))

png_device <- function(file, ...) {
  type <- if (capabilities("cairo")) "cairo" else NULL
  grDevices::png(file, type = type, ...)
}
png_device(file.path(out_dir, "traces.png"), width = 900, height = 1400)
plot(fit)
invisible(grDevices::dev.off())
png_device(file.path(out_dir, "network.png"), width = 1000, height = 1000)
plot_network(fit, time = "first_positive", truth = ward_example$truth)
invisible(grDevices::dev.off())

truth <- ward_example$truth
best <- most_likely_source(fit)
kind <- ifelse(truth$imported == 1, "importation",
               ifelse(truth$coltime > 0, "acquisition", "uncolonised"))
cat("\nTrue status (rows) against the most likely posterior status (columns):\n")
print(table(true = kind, posterior = best$status))
acq <- kind == "acquisition"
cat(sprintf("\nMost likely source is the true one for %d of %d acquisitions.\n",
            sum(best$source[acq] == truth$source[acq], na.rm = TRUE), sum(acq)))
cat("\nTrue parameters:\n")
print(unlist(ward_example$params))
cat("\nTraces, traces.png and network.png are in ", out_dir, "\n", sep = "")
