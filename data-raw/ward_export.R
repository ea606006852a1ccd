# Writes inst/extdata/ward-export/, the simulated study `ward_example` as a
# hospital would export it: admissions and lab swabs with the hospital's
# ids and date-times as text ("08/01/2024 14:25"), results as the lab words
# them ("Detected", "Not detected"), a SNP matrix named by isolate and the
# isolates' patients.  Row i of admissions.csv is patient i of
# ward_example (and of its truth); the export reads back into the same
# study (checked below).
# Run from the package root after data-raw/ward_example.R:
# Rscript data-raw/ward_export.R
load("data/ward_example.rda")
d <- ward_example$data
set.seed(417)
ids <- sprintf("P%05d", sample(10000:99999, nrow(d$patients)))
origin <- as.Date("2024-01-08")
# A time of day on each study day; the hours keep every swab after its
# admission and before its discharge on the same day.
when <- function(day, hours) {
  minute <- floor(hours * 60)
  sprintf("%s %02d:%02d", format(origin + day - 1L, "%d/%m/%Y"), minute %/% 60, minute %% 60)
}
dir <- "inst/extdata/ward-export"
dir.create(dir, showWarnings = FALSE)

n <- nrow(d$patients)
admissions <- data.frame(pid = ids, adm = when(d$patients$adm, stats::runif(n, 0, 8)),
                         dis = when(d$patients$dis, stats::runif(n, 16, 24)))
tested <- which(d$tests >= 0L, arr.ind = TRUE)
tested <- tested[order(tested[, 1], tested[, 2]), , drop = FALSE]
swabs <- data.frame(pid = ids[tested[, 1]],
                    day = when(tested[, 2], stats::runif(nrow(tested), 8, 16)),
                    result = ifelse(d$tests[tested] == 1L, "Detected", "Not detected"))
isolate <- sprintf("S24-%04d", sample(1000:9999, length(d$seq_row)))
first_positive <- apply(d$tests[d$seq_row, , drop = FALSE] == 1L, 1, function(x) which(x)[1])
isolates <- data.frame(isolate = isolate, pid = ids[d$seq_row],
                       day = format(origin + first_positive - 1L, "%d/%m/%Y"))
distance <- d$distance
dimnames(distance) <- list(isolate, isolate)

utils::write.csv(admissions, file.path(dir, "admissions.csv"), row.names = FALSE)
utils::write.csv(swabs, file.path(dir, "swabs.csv"), row.names = FALSE)
utils::write.csv(isolates, file.path(dir, "isolates.csv"), row.names = FALSE)
utils::write.csv(distance, file.path(dir, "distance.csv"))

# Read back as a user would: the files and one call.
if (requireNamespace("velquor", quietly = TRUE)) {
  csv <- function(file) utils::read.csv(file.path(dir, file))
  study <- velquor::ward_data(csv("admissions.csv"), csv("swabs.csv"),
                              isolates = csv("isolates.csv"), distance = csv("distance.csv"),
                              date_format = c("%d/%m/%Y %H:%M", "%d/%m/%Y"), tz = "Europe/London",
                              positive = "Detected", negative = "Not detected")
  stopifnot(identical(study$tests, `rownames<-`(d$tests, ids)),
            identical(study$distance, d$distance), identical(study$seq_row, d$seq_row),
            identical(study$patients$adm, d$patients$adm))
}
