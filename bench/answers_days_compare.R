# bench/answers_days.R under two installed velquors, one after the other
# in one run, and the ratios of their seconds side by side (after / before).
#   Rscript bench/answers_days_compare.R BEFORE_LIB AFTER_LIB [its arguments]
argv <- commandArgs(trailingOnly = TRUE)
if (length(argv) < 2) stop("usage: answers_days_compare.R BEFORE_LIB AFTER_LIB [patients iterations chains]")
run <- function(lib) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c("bench/answers_days.R", argv[-(1:2)]),
                 stdout = TRUE, env = paste0("R_LIBS=", lib))
  rows <- grep("^[a-z_]+ +[0-9.]+ +[0-9.]+$", out, value = TRUE)
  parts <- strsplit(trimws(rows), " +")
  list(lines = out, seconds = stats::setNames(as.numeric(vapply(parts, `[`, "", 2)),
                                              vapply(parts, `[`, "", 1)))
}
before <- run(argv[1])
after <- run(argv[2])
cat("before:", grep("^clusters:", before$lines, value = TRUE), "\n")
cat("after: ", grep("^clusters:", after$lines, value = TRUE), "\n")
cat(sprintf("%-22s %8s %8s %8s\n", "answer", "before", "after", "ratio"))
for (nm in names(before$seconds)) {
  cat(sprintf("%-22s %8.2f %8.2f %8.2f\n", nm, before$seconds[[nm]], after$seconds[[nm]],
              after$seconds[[nm]] / before$seconds[[nm]]))
}
