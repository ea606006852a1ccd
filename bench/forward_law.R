# Does the simulator draw (network, screening results) from the law that
# the sampler's log-likelihood scores?  Two checks, printed side by side:
#  1. The log-likelihood written out here in R (epidemiological terms and
#     the TD pair terms) equals the native one on every trace line of short
#     runs (params, network and loglik of the same line), so (2) speaks for
#     the sampler's target.
#  2. On tiny wards with fixed rates, the simulator's empirical law of
#     (importations, colonisation days, sources, results) over many draws
#     against exp(log-likelihood) of each outcome: the mass of the outcomes
#     seen (1 when the simulator's support is inside the target's), the
#     total variation distance, and a chi-square test over the outcomes
#     expected at least 5 times; the same for the network alone (its law
#     is exp of the importation and transmission terms, the results'
#     terms summing to 1 over the results of a network).
#   Rscript bench/forward_law.R [draws = 100000] [lib]
args <- commandArgs(trailingOnly = TRUE)
draws <- if (length(args) >= 1) as.integer(args[1]) else 100000L
lib <- if (length(args) >= 2) args[2] else NULL
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
future::plan(future::sequential)

script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "loglik_r.R"))

# 1. The R log-likelihood against the native one, line by line.
native_gap <- function(model, seed) {
  set.seed(seed)
  sim <- simulate_ward(num_patients = 30, studyspan = 40, p = 0.15, z = 0.5, beta = 0.05,
                       genetic_model = model, n_sequences = 6, sequences_per_patient = 2)
  dir <- tempfile("law-")
  fit <- velquor_mcmc(sim$data, iter = 200, genetic_model = model, chains = 1, seed = seed,
                      out_dir = dir, quiet = TRUE, progress = FALSE)
  unlink(dir, recursive = TRUE)
  ch <- ns$kept_chains(fit, burnin = 0)[[1]]
  gaps <- vapply(seq_len(nrow(ch$draws)), function(r) {
    ll <- ch$draws[r, "loglik"]
    abs(loglik_line(ch, r, sim$data, model) - ll) / max(1, abs(ll))
  }, 0)
  c(lines = length(gaps), max_relative_gap = max(gaps),
    states = nrow(unique(cbind(ch$days, ch$sources))))
}

cat("1. R log-likelihood against the native trace's, 200 lines per run\n")
for (model in c("TD", "none")) for (seed in 1:2) {
  g <- native_gap(model, seed)
  cat(sprintf("  %-4s seed %d: %d lines, %d distinct networks, largest relative gap %.2e\n",
              model, seed, g[["lines"]], g[["states"]], g[["max_relative_gap"]]))
}

# 2. The simulator's law against exp(log-likelihood) on fixed tiny wards.
law_check <- function(pat, span, every, p, z, beta, n) {
  swabs <- ns$screening_days(pat, span, every)
  params <- c(p = p, z = z, beta = beta, gamma = 0.1, gamma_G = 0.01, tpar = 0.5)
  sims <- lapply(seq_len(n), function(r) {
    net <- ns$simulate_network(pat, span, params, "TD")
    list(net = net, tests = ns$simulate_tests(swabs, net$coltime, z))
  })
  unseen <- matrix(-1L, nrow(pat), span)
  rbind(joint = compare(sims, function(o) c(o$net$coltime, o$net$source, o$tests), function(o)
          loglik_epi(pat, o$tests, o$net$coltime, o$net$source, o$net$imported, p, z, beta)),
        network = compare(sims, function(o) c(o$net$coltime, o$net$source), function(o)
          loglik_epi(pat, unseen, o$net$coltime, o$net$source, o$net$imported, p, z, beta)))
}

# Empirical frequencies of the outcomes against their target probabilities.
compare <- function(sims, key, loglik) {
  n <- length(sims)
  keys <- vapply(sims, function(o) paste(key(o), collapse = ","), "")
  freq <- table(keys)
  first <- match(names(freq), keys)
  lik <- vapply(first, function(i) exp(loglik(sims[[i]])), 0)
  emp <- as.vector(freq) / n
  big <- lik * n >= 5
  obs <- c(as.vector(freq)[big], sum(freq[!big]))
  expct <- c(lik[big] * n, n - sum(lik[big] * n))
  chi <- sum((obs - expct)^2 / expct)
  c(outcomes = length(freq), impossible = sum(lik == 0), mass_seen = sum(lik), tv = 0.5 * (sum(abs(emp - lik)) + 1 - sum(lik)),
    chisq_p = stats::pchisq(chi, length(obs) - 1, lower.tail = FALSE),
    worst_ratio = max(abs(log(emp[big] / lik[big]))))
}

wards <- list(
  a = list(pat = data.frame(pid = 1:3, adm = c(1L, 1L, 2L), dis = c(3L, 4L, 4L)), span = 4L, every = 2L,
           p = 0.3, z = 0.6, beta = 0.7),
  b = list(pat = data.frame(pid = 1:4, adm = c(1L, 1L, 2L, 3L), dis = c(3L, 5L, 5L, 5L)), span = 5L,
           every = 2L, p = 0.25, z = 0.5, beta = 0.5),
  c = list(pat = data.frame(pid = 1:4, adm = c(1L, 2L, 2L, 4L), dis = c(2L, 4L, 5L, 5L)), span = 5L,
           every = 3L, p = 0.4, z = 0.3, beta = 1.2))
cat(sprintf("\n2. Simulator against exp(log-likelihood), %d draws per ward\n", draws))
set.seed(20261225)
for (w in names(wards)) {
  x <- wards[[w]]
  r <- law_check(x$pat, x$span, x$every, x$p, x$z, x$beta, draws)
  for (what in rownames(r)) {
    cat(sprintf("  ward %s, %-7s: %5d outcomes seen (%d impossible), their target mass %.4f, TV %.4f, chi-square p %.3g, largest |log(freq/target)| %.3f\n",
                w, what, r[what, "outcomes"], r[what, "impossible"], r[what, "mass_seen"], r[what, "tv"], r[what, "chisq_p"],
                r[what, "worst_ratio"]))
  }
}
