# Peak memory of one run of the bundled example, for checking that a long
# run holds constant memory.  Run in a fresh R process per size:
#   Rscript bench/memory.R 1000
#   Rscript bench/memory.R 100000
# Optional second argument: "exact" for the exact kernel (TD model, with
# additions and removals).  Prints the process's resident set before the run
# and its peak (VmHWM) after it, in MB.
library(velquor)

source("bench/proc_status.R")

argv <- commandArgs(trailingOnly = TRUE)
n_iter <- as.integer(if (length(argv) > 0) argv[1] else 1000)
exact <- length(argv) > 1 && argv[2] == "exact"
dir <- tempfile("velquor-memory-")
dir.create(dir)
args <- velquor_example(n_iter = n_iter, print_exp = 8, out_prefix = file.path(dir, ""))
fn <- network_mcmc
if (exact) {
  args$genmodel <- 2L
  args$augmode <- 2L
  fn <- network_mcmc_exact
}

set.seed(1)
invisible(gc())
before <- status_mb("VmHWM")
seconds <- system.time(utils::capture.output(run <- do.call(fn, args)))[["elapsed"]]
after <- c(status_mb("VmHWM"), status_mb("VmRSS"))
lines <- length(readLines(run$trace))  # after the measurement: it takes memory of its own
cat(sprintf("%s kernel, %d iterations (%d trace lines, %.1f s): peak RSS %.1f MB before the run, %.1f MB after (VmRSS %.1f MB)\n",
            if (exact) "exact" else "reference", n_iter, lines, seconds, before,
            after[1], after[2]))
unlink(dir, recursive = TRUE)
