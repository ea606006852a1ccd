# Time of the answers about days and clusters at hospital scale, side by
# side with patient_status() and who_colonised_whom() on the same fit: a
# fit of 3 chains x 5,000 kept iterations over 2,000 patients of a year,
# 250 of them colonised in every iteration in a transmission forest whose
# links each keep one likely source (80%) or move to another earlier
# patient, and 30 more added as importations at random.
#   Rscript bench/answers_days.R [patients = 2000] [iterations per chain = 5000] [chains = 3]
suppressPackageStartupMessages(library(velquor))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 2000L
iter <- if (length(args) >= 2) as.integer(args[2]) else 5000L
chains <- if (length(args) >= 3) as.integer(args[3]) else 3L
span <- 365L
n_pos <- 250L
set.seed(2026)
adm <- sort(sample.int(span - 10L, n, replace = TRUE))
dis <- pmin(adm + stats::rpois(n, 7), span)
data <- ward_data(data.frame(pid = sprintf("MRN-%05d", seq_len(n)), adm = adm, dis = dis),
                  data.frame(pid = "MRN-00001", day = adm[1], result = 1), studyspan = span)
pos <- sort(sample.int(n, n_pos))
# Each positive patient's likely source: itself (an importation, 30%) or an
# earlier positive patient of the last 20.
likely <- ifelse(stats::runif(n_pos) < 0.3 | seq_len(n_pos) == 1L, seq_len(n_pos),
                 pmax(1L, seq_len(n_pos) - sample.int(20, n_pos, replace = TRUE)))

one_chain <- function() {
  src <- days <- matrix(0L, iter, n)
  k <- rep(seq_len(n_pos), each = iter)
  moved <- ifelse(stats::runif(iter * n_pos) < 0.3 | k == 1L, k,
                  pmax(1L, ceiling(stats::runif(iter * n_pos) * (k - 1L))))
  parent <- ifelse(stats::runif(iter * n_pos) < 0.8, rep(likely, each = iter), moved)
  src[, pos] <- pos[parent]
  stay <- dis[pos] - adm[pos]
  days[, pos] <- rep(adm[pos], each = iter) +
    floor(stats::runif(iter * n_pos) * rep(stay + 1L, each = iter))
  days[, pos][src[, pos] == rep(pos, each = iter)] <- rep(adm[pos], each = iter)[src[, pos] == rep(pos, each = iter)]
  for (it in seq_len(iter)) {
    extra <- sample(setdiff(seq_len(n), pos), 30)
    src[it, extra] <- extra
    days[it, extra] <- adm[extra]
  }
  list(sources = src, days = days)
}

t_build <- system.time({
  runs <- lapply(seq_len(chains), function(k) {
    ch <- one_chain()
    groups <- velquor:::transmission_roots(ch$sources)
    own <- ch$sources == col(ch$sources)
    draws <- cbind(matrix(0.5, iter, 6), rowSums(own), rowSums(ch$sources > 0 & !own),
                   rowSums(groups == col(groups)), -10)
    colnames(draws) <- velquor:::trace_columns
    list(iteration = seq_len(iter), draws = draws, sources = ch$sources, groups = groups,
         days = ch$days, trace = NA_character_)
  })
  fit <- velquor:::new_velquor_fit(runs, data, NULL,
                                   list(genetic_model = "IS", augmode = NA_integer_,
                                        iter = iter, burnin = 0L, thin = 1L,
                                        out_dir = NA_character_))
})[["elapsed"]]
cat(sprintf("fit of %d chains x %d iterations x %d patients built in %.1f s\n",
            chains, iter, n, t_build))

timed <- function(expr) {
  gc()
  t <- system.time(value <- force(expr))[["elapsed"]]
  list(time = t, value = value)
}
# clusters() loads the Matrix package on its first call (about 0.7 s once).
invisible(loadNamespace("Matrix"))
res <- list(
  patient_status = timed(patient_status(fit)),
  who_colonised_whom = timed(who_colonised_whom(fit, min_prob = 0.1)),
  colonisation_days = timed(colonisation_days(fit)),
  epidemic_curve_day = timed(epidemic_curve(fit)),
  epidemic_curve_week = timed(epidemic_curve(fit, by = "week")),
  clusters = timed(clusters(fit)))
base <- res$patient_status$time
cat(sprintf("%-22s %8s %8s\n", "answer", "seconds", "ratio"))
for (nm in names(res)) {
  cat(sprintf("%-22s %8.2f %8.2f\n", nm, res[[nm]]$time, res[[nm]]$time / base))
}
cl <- res$clusters$value
cat(sprintf("clusters: %d, largest %d patients, certainty of the largest %.3f\n",
            nrow(cl$summary), max(c(0, cl$summary$size)), cl$summary$certainty[1]))
