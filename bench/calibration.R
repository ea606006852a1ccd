# Shared by the calibration benchmarks; sourced, not run.

# `one_ward(w)` for every ward, side by side; a ward that fails is named
# with its error and left out, so one odd ward does not cost the others.
run_wards <- function(wards, one_ward, cores) {
  out <- parallel::mclapply(wards, function(w) {
    tryCatch(one_ward(w), error = function(e) conditionMessage(e))
  }, mc.cores = cores, mc.preschedule = FALSE)
  failed <- vapply(out, is.character, TRUE)
  for (i in which(failed)) cat(sprintf("ward %d failed: %s\n", wards[i], out[[i]]))
  do.call(rbind, out[!failed])
}

# Per kernel: how often the truth's rank falls inside the central 95%, and
# a chi-square test of the ranks' uniformity over ten bins.
report_ranks <- function(res, watched) {
  for (k in unique(res$kernel)) {
    ranks <- res[res$kernel == k, watched]
    cover <- colMeans(ranks > 0.025 & ranks < 0.975)
    uniform <- vapply(ranks, function(r) {
      bins <- table(cut(r, seq(0, 1, 0.1), include.lowest = TRUE))
      suppressWarnings(stats::chisq.test(bins)$p.value)
    }, 0)
    cat(sprintf("  %-9s 95%% coverage:                  %s\n", k,
                paste(sprintf("%s %.3f", watched, cover), collapse = "  ")))
    cat(sprintf("  %-9s rank uniformity (chi-square p): %s\n", "",
                paste(sprintf("%s %.3g", watched, uniform), collapse = "  ")))
  }
}
