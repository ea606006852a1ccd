# What tells two chains of one IS ward apart: per chain, the number of
# groups, the largest and second group (in importations), the singletons,
# n_imports, gamma_G, tpar and the log-likelihood, and how many patients'
# chance of being an importation differs between the chains.
#   Rscript bench/is_partitions.R lib wards (e.g. 2,42: wards of bench/is_modes.R)
args <- commandArgs(trailingOnly = TRUE)
lib <- if (nzchar(args[1])) args[1] else NULL
wards <- as.integer(strsplit(args[2], ",")[[1]])
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "calibration.R"))  # the truths' prior and the fits'
for (w in wards) {
  set.seed(w)
  truth <- draw_truth("IS")
  sim <- simulate_ward(num_patients = 200, studyspan = 120, p = truth[["p"]], z = truth[["z"]],
                       beta = truth[["beta"]], gamma = truth[["gamma"]],
                       gamma_G = truth[["gamma_G"]], tpar = truth[["tpar"]],
                       genetic_model = "IS", n_sequences = 30)
  fit <- velquor_mcmc(sim$data, iter = 60000, genetic_model = "IS", chains = 2, seed = w,
                      prior = prior, quiet = TRUE)
  ch <- velquor:::kept_chains(fit)
  cat(sprintf("\nward %d: truth n_groups %d, n_imports %d\n", w,
              length(unique(sim$truth$group[sim$truth$imported == 1])), sum(sim$truth$imported == 1)))
  for (k in 1:2) {
    g <- ch[[k]]$groups; s <- ch[[k]]$sources
    pid <- seq_len(ncol(g))
    imp <- sweep(s, 2, pid, "==") & s > 0
    rows <- seq(1, nrow(g), length.out = 200)
    sizes <- t(sapply(rows, function(r) {
      tab <- sort(table(g[r, imp[r, ]]), decreasing = TRUE)
      c(n = length(tab), largest = tab[1], second = if (length(tab) > 1) tab[2] else 0,
        singletons = sum(tab == 1))
    }))
    d <- ch[[k]]$draws
    cat(sprintf("chain %d: n_groups %.1f, largest group %.1f (importations), second %.1f, singletons %.1f; n_imports %.1f, gamma_G %.5f, tpar %.3f, loglik %.1f (sd %.1f)\n",
                k, mean(d[, "n_groups"]), mean(sizes[, 2]), mean(sizes[, 3]), mean(sizes[, 4]),
                mean(d[, "n_imports"]), mean(d[, "gamma_G"]), mean(d[, "tpar"]), mean(d[, "loglik"]), sd(d[, "loglik"])))
    assign(paste0("imp", k), colMeans(imp))
  }
  dif <- abs(imp1 - imp2)
  cat(sprintf("patients whose chance of being an importation differs by > 0.5 between the chains: %d; > 0.2: %d\n",
              sum(dif > 0.5), sum(dif > 0.2)))
}
