# Writes inst/extdata/ward-export/, the simulated study `ward_example` as a
# hospital would export it: admissions with hospital ids and dates, swabs
# with dates and POS/NEG, a distance matrix named by id.  Row i of
# admissions.csv is patient i of ward_example (and of its truth).
# Run from the package root after data-raw/ward_example.R:
# Rscript data-raw/ward_export.R
load("data/ward_example.rda")
d <- ward_example$data
set.seed(417)
ids <- sprintf("P%05d", sample(10000:99999, nrow(d$patients)))
origin <- as.Date("2024-01-08")
when <- function(day) format(origin + day - 1L)
dir <- "inst/extdata/ward-export"
dir.create(dir, showWarnings = FALSE)

admissions <- data.frame(patient_id = ids, admitted = when(d$patients$adm),
                         discharged = when(d$patients$dis))
tested <- which(d$tests >= 0L, arr.ind = TRUE)
tested <- tested[order(tested[, 1], tested[, 2]), , drop = FALSE]
swabs <- data.frame(patient_id = ids[tested[, 1]], swab_date = when(tested[, 2]),
                    result = ifelse(d$tests[tested] == 1L, "POS", "NEG"))
distance <- d$distance
dimnames(distance) <- list(ids[d$seq_row], ids[d$seq_row])

utils::write.csv(admissions, file.path(dir, "admissions.csv"), row.names = FALSE)
utils::write.csv(swabs, file.path(dir, "swabs.csv"), row.names = FALSE)
utils::write.csv(distance, file.path(dir, "distance.csv"))
