# The log-likelihood written out in R from the model's definition, for the
# benchmarks that check the simulator and the sampler against it; sourced,
# not run.  Patients are rows, pid = row.
ns <- asNamespace("velquor")

# Colonised population of a day, as the library counts it.
col_pop <- function(coltime, imported, dis, d) sum(ns$in_colonised_population(coltime, imported, dis, d))

# log P(network, results | rates) for pid = row; -Inf when a positive falls
# outside the colonised days (the simulator never gives one there).  With
# `parts`, the importation, tests and transmission terms apart.
loglik_epi <- function(pat, tests, coltime, source, imported, p, z, beta, parts = FALSE) {
  n <- nrow(pat)
  colonised_day <- col(tests) >= coltime & coltime > 0
  if (any(tests == 1L & !colonised_day)) return(-Inf)
  import <- sum(imported) * log(p) + (n - sum(imported)) * log(1 - p)
  test <- sum(tests == 1L) * log(z) + sum(tests == 0L & colonised_day) * log(1 - z)
  ll <- 0
  C <- vapply(seq_len(ncol(tests)), function(d) col_pop(coltime, imported, pat$dis, d), 0)
  for (i in which(!imported)) {
    if (source[i] != 0) {
      c <- C[coltime[i]]
      ll <- ll + log(1 - exp(-beta * c)) - log(c)
      if (coltime[i] > pat$adm[i]) ll <- ll - beta * sum(C[pat$adm[i]:(coltime[i] - 1)])
    } else {
      ll <- ll - beta * sum(C[pat$adm[i]:pat$dis[i]])
    }
  }
  if (parts) c(import = import, tests = test, trans = ll) else import + test + ll
}

loglik_td_pairs <- function(seq_row, distance, group, gamma, gamma_G, tpar) {
  ll <- 0
  for (j in seq_along(seq_row)[-1]) for (k in seq_len(j - 1)) {
    d <- distance[j, k]
    same <- group[seq_row[j]] == group[seq_row[k]] && group[seq_row[j]] > 0
    q <- if (!same) gamma_G else if (seq_row[j] == seq_row[k]) gamma else gamma * tpar
    ll <- ll + log(q) + d * log(1 - q)
  }
  ll
}

# R's log-likelihood of trace line r of chain ch (kept_chains()), TD or none.
loglik_line <- function(ch, r, data, model) {
  pat <- data$patients
  par <- ch$draws[r, ]
  zero <- function(x) { x[is.na(x)] <- 0L; x }
  coltime <- zero(ch$days[r, ]); source <- zero(ch$sources[r, ]); group <- zero(ch$groups[r, ])
  ll <- loglik_epi(pat, data$tests, coltime, source, source == pat$pid, par[["p"]], par[["z"]], par[["beta"]])
  if (model == "TD") {
    ll <- ll + loglik_td_pairs(data$seq_row, data$distance, group, par[["gamma"]], par[["gamma_G"]],
                               par[["tpar"]])
  }
  ll
}
