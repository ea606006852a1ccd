# Which patients carry a chain's slow drift: one chain on a hospital ward
# (as in bench/hospital_chains.R), its iterations after the burn-in cut in
# thirds.  Per patient: the chance of importation in the first and the last
# third, how often its kind changed, whether it is sequenced, and its
# commonest sources and groups in each third, for the patients whose
# chance moved most.  A patient that changes kind hundreds of times while
# its chance moves between thirds is carried by something slower than its
# own moves (the sources and groups around it); one that rarely changes is
# slow itself.  Last, the variance of the number of importations among the
# patients of uncertain kind against the sum of their own variances: the
# excess is what their kinds share.
#   Rscript bench/slow_patients.R [model = TD] [ward seed = 5] [chain seed = 24] [iter = 10000] [lib] [shown = 15]
args <- commandArgs(trailingOnly = TRUE)
model <- if (length(args) >= 1) args[1] else "TD"
ward <- if (length(args) >= 2) as.integer(args[2]) else 5L
seed <- if (length(args) >= 3) as.integer(args[3]) else 24L
iter <- if (length(args) >= 4) as.integer(args[4]) else 10000L
lib <- if (length(args) >= 5 && nzchar(args[5])) args[5] else NULL
shown <- if (length(args) >= 6) as.integer(args[6]) else 15L
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)
options(width = 200)

set.seed(ward)
sim <- simulate_ward(2000, 365, n_sequences = 300, mean_stay = 7, beta = 0.004,
                     genetic_model = if (model == "TD") "TD" else "IS")
fit <- suppressWarnings(velquor_mcmc(sim$data, iter = iter, genetic_model = model, chains = 1,
                                     seed = seed, quiet = TRUE, progress = FALSE))
chain <- velquor:::kept_chains(fit)[[1]]
src <- chain$sources
grp <- chain$groups
n_kept <- nrow(src)
imported <- src == matrix(seq_len(ncol(src)), n_kept, ncol(src), byrow = TRUE)
first <- seq_len(n_kept %/% 3)
last <- seq(n_kept - n_kept %/% 3 + 1, n_kept)
p_first <- colMeans(imported[first, , drop = FALSE])
p_last <- colMeans(imported[last, , drop = FALSE])
changes <- colSums(imported[-1, , drop = FALSE] != imported[-n_kept, , drop = FALSE])
draws <- chain$draws
cat(sprintf("%s ward %d, chain seed %d: %d kept iterations; importations %.1f in the first third, %.1f in the last\n",
            model, ward, seed, n_kept, mean(draws[first, "n_imports"]), mean(draws[last, "n_imports"])))

commonest <- function(x, k = 3) {
  t <- sort(table(x), decreasing = TRUE)[seq_len(min(k, length(unique(x))))]
  paste(sprintf("%s:%d", names(t), as.integer(t)), collapse = " ")
}
order_moved <- order(-abs(p_last - p_first))[seq_len(shown)]
rows <- data.frame(patient = order_moved,
                   p_first = round(p_first[order_moved], 2), p_last = round(p_last[order_moved], 2),
                   kind_changes = changes[order_moved],
                   sequenced = order_moved %in% sim$data$seq_pid,
                   adm = sim$data$patients$adm[order_moved])
rows$sources_first <- vapply(order_moved, function(i) commonest(src[first, i]), "")
rows$sources_last <- vapply(order_moved, function(i) commonest(src[last, i]), "")
rows$groups_first <- vapply(order_moved, function(i) commonest(grp[first, i]), "")
rows$groups_last <- vapply(order_moved, function(i) commonest(grp[last, i]), "")
print(rows, row.names = FALSE)

p_all <- colMeans(imported)
uncertain <- which(p_all > 0.1 & p_all < 0.9)
shared <- var(rowSums(imported[, uncertain, drop = FALSE]))
own <- sum(apply(imported[, uncertain, drop = FALSE], 2, var))
cat(sprintf("\n%d patients of uncertain kind (chance of importation 0.1-0.9), median %d kind changes each;\n",
            length(uncertain), as.integer(stats::median(changes[uncertain]))))
cat(sprintf("variance of their number of importations %.1f against %.1f for the sum of their own variances\n",
            shared, own))
cat(sprintf("summed change of chance between the thirds %.2f (net %+.2f)\n",
            sum(abs(p_last - p_first)), sum(p_last - p_first)))
