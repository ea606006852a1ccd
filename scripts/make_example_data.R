# Regenerates the bundled example ward in inst/extdata/ (run from the
# repository root: Rscript scripts/make_example_data.R).  The files are
# committed; this script documents how they were made.
set.seed(20240611)

n_patients <- 30L
span <- 60L
pid <- seq_len(n_patients)
adm <- sort(sample.int(50L, n_patients, replace = TRUE))
dis <- pmin(adm + sample(2:14, n_patients, replace = TRUE), span)

# A hidden truth: three importations, and acquisitions from patients on the
# ward at the same time.
col_day <- integer(n_patients)
imports <- c(2L, 12L, 22L)
col_day[imports] <- adm[imports]
for (i in setdiff(pid, imports)) {
  carriers <- which(col_day > 0 & col_day < dis[i] & dis > adm[i])
  if (length(carriers) > 0 && runif(1) < 0.35) {
    first <- max(adm[i], min(col_day[carriers]) + 1L)
    if (first <= dis[i]) col_day[i] <- first
  }
}

# Screens on admission and every fourth day after it; sensitivity 0.8.
screens <- do.call(rbind, lapply(pid, function(i) {
  days <- seq(adm[i], dis[i], by = 4L)
  colonised <- col_day[i] > 0 & days >= col_day[i]
  res <- ifelse(colonised, as.integer(runif(length(days)) < 0.8), 0L)
  data.frame(pid = i, day = days, result = res)
}))

# Start: every patient with a positive screen is an importation, colonised
# on admission and founding its own group; everybody else is uncolonised.
positive <- pid %in% screens$pid[screens$result == 1L]
patients <- data.frame(
  pid = pid, adm = adm, dis = dis,
  coltime = ifelse(positive, adm, 0L),
  source = ifelse(positive, pid, 0L),
  group = ifelse(positive, pid, 0L)
)

# Ten sequences from the positive patients (the first two of them twice);
# distances small within a transmission cluster, large between clusters.
seq_from <- which(positive)
seq_pid <- c(seq_from, seq_from)[seq_len(10L)]
cluster <- findInterval(seq_pid, c(0, 11, 21))
d <- matrix(0L, 10L, 10L)
for (j in 2:10) for (k in 1:(j - 1)) {
  base <- if (cluster[j] == cluster[k]) 2 else 25
  d[j, k] <- d[k, j] <- as.integer(base + rpois(1, if (base == 2) 1 else 4))
}
sequences <- data.frame(seq = seq_len(10L), pid = seq_pid)

out <- file.path("inst", "extdata")
utils::write.csv(patients, file.path(out, "patients.csv"), row.names = FALSE)
utils::write.csv(screens, file.path(out, "screens.csv"), row.names = FALSE)
utils::write.csv(sequences, file.path(out, "sequences.csv"), row.names = FALSE)
utils::write.table(d, file.path(out, "distance.csv"), sep = ",",
                   row.names = FALSE, col.names = FALSE)
cat("positives:", sum(positive), "screens:", nrow(screens),
    "positive screens:", sum(screens$result), "\n")
