# The bundled example study end to end, the way a ward's data arrive: the
# hospital's export (its ids, date-times as text, the lab's words, a SNP
# matrix named by isolate) read as it is by one ward_data() call, three
# chains in parallel with progress, the convergence diagnostics, answers in
# the hospital's ids, trace and network, epidemic curve and timeline plots
# as PNG files, the ward report (ward-report.html), and the simulation's
# true network against the posterior.  Usage: Rscript scripts/run_example.R [folder]
# (bash scripts/run_example.sh installs everything first).
if (!requireNamespace("velquor", quietly = TRUE)) {
  stop("velquor is not installed; run `bash scripts/run_example.sh`.", call. = FALSE)
}
library(velquor)

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args) > 0) args[1] else tempfile("velquor-example-")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
out_dir <- normalizePath(out_dir)
section <- function(title) cat("\n== ", title, "\n", sep = "")

section("The ward's export")
folder <- system.file("extdata", "ward-export", package = "velquor")
patients <- utils::read.csv(file.path(folder, "admissions.csv"))
swabs <- utils::read.csv(file.path(folder, "swabs.csv"))
isolates <- utils::read.csv(file.path(folder, "isolates.csv"))
distance <- utils::read.csv(file.path(folder, "distance.csv"))
print(utils::head(patients, 3))
print(utils::head(swabs, 3))
print(utils::head(isolates, 3))

section("Data checks")
study <- ward_data(patients, swabs, isolates = isolates, distance = distance,
                   date_format = c("%d/%m/%Y %H:%M", "%d/%m/%Y"), tz = "Europe/London",
                   positive = "Detected", negative = "Not detected")
print(study)

section("Three chains in parallel")
future::plan(future::multisession, workers = 3)
on.exit(future::plan(future::sequential), add = TRUE)
options(progressr.enable = TRUE)  # progress outside interactive sessions too
started <- Sys.time()
fit <- velquor_mcmc(study, iter = 5000, chains = 3, seed = 1,
                    out_dir = file.path(out_dir, "traces"), quiet = TRUE, progress = TRUE,
                    overwrite = TRUE)
cat(sprintf("\n%d iterations per chain in %.0f s\n", fit$settings$iter,
            as.numeric(difftime(Sys.time(), started, units = "secs"))))

section("Diagnostics (the first half of every chain is warm-up)")
# summary() warns, naming the quantities, when the chains have not converged.
print(summary(fit))

section("Answers, in the hospital's ids")
print(colonisation_counts(fit))
best <- most_likely_source(fit)
cat("\nMost likely acquisitions and their sources:\n")
acquired <- best[best$status == "acquisition", ]
print(utils::head(acquired[order(-acquired$p_status), ], 8), row.names = FALSE)
m <- source_matrix(fit)
likely <- which(m >= 0.5, arr.ind = TRUE)
cat(sprintf("\n%d transmissions with posterior probability at least 0.5 in source_matrix(fit)\n",
            nrow(likely)))

png_device <- function(file, ...) {
  type <- if (capabilities("cairo")) "cairo" else NULL
  grDevices::png(file, type = type, ...)
}
truth <- ward_example$truth  # row i of the export is patient i of the simulation
known <- data.frame(pid = patients$pid[truth$pid],
                    source = ifelse(truth$source > 0, patients$pid[pmax(truth$source, 1L)], NA))
png_device(file.path(out_dir, "traces.png"), width = 900, height = 1400)
plot(fit)
invisible(grDevices::dev.off())
png_device(file.path(out_dir, "network.png"), width = 1000, height = 1000)
print(plot_network(fit, truth = known))
invisible(grDevices::dev.off())
png_device(file.path(out_dir, "epidemic-curve.png"), width = 1000, height = 700)
print(plot_epidemic_curve(fit, by = "week"))
invisible(grDevices::dev.off())
png_device(file.path(out_dir, "cluster-1.png"), width = 1000, height = 500)
print(plot_timeline(fit, cluster = 1))
invisible(grDevices::dev.off())
report <- velquor_report(fit, file.path(out_dir, "ward-report.html"),
                         title = "Ward report: the bundled example")

section("The simulation's truth against the posterior")
kind <- ifelse(truth$imported == 1, "importation",
               ifelse(truth$coltime > 0, "acquisition", "uncolonised"))
cat("True status (rows) against the most likely posterior status (columns):\n")
print(table(true = kind, posterior = best$status))
acq <- kind == "acquisition"
cat(sprintf("\nMost likely source is the true one for %d of %d acquisitions.\n",
            sum(best$source[acq] == known$source[acq], na.rm = TRUE), sum(acq)))
cat("\nTrue parameters:\n")
print(unlist(ward_example$params))
cat("\nTraces, traces.png, network.png, epidemic-curve.png and cluster-1.png are in ", out_dir, "\n",
    sep = "")
cat("The ward report (one HTML page; open it in a browser): ", report, "\n", sep = "")
