# A short run of each entry point, an interrupted run and a run whose trace
# write fails, for valgrind:
#   R -d "valgrind --leak-check=full" --vanilla -f bench/valgrind_run.R
library(velquor)
dir <- tempfile("velquor-valgrind-")
dir.create(dir)
prefix <- file.path(dir, "")
set.seed(1)
args <- velquor_example(n_iter = 200L, print_exp = 1, out_prefix = prefix)
invisible(do.call(network_mcmc, args))
invisible(do.call(network_mcmc_exact, utils::modifyList(args, list(genmodel = 2L, augmode = 2L))))

long <- utils::modifyList(args, list(n_iter = 100000000L, print_exp = 0, run_id = 2L))
cond <- local({
  setTimeLimit(elapsed = 3, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf))
  tryCatch(do.call(network_mcmc, long), velquor_interrupt = identity)
})
cat("\n", conditionMessage(cond), "\n")

if (file.exists("/dev/full")) {
  file.symlink("/dev/full", file.path(dir, "WGS_mcmc3.txt"))
  err <- tryCatch(do.call(network_mcmc, utils::modifyList(args, list(n_iter = 2000L, run_id = 3L))),
                  error = identity)
  cat(conditionMessage(err), "\n")
}
unlink(dir, recursive = TRUE)
