test_that("a chain keeps both ends of a long console and counts what it left out", {
  file <- withr::local_tempfile()
  cases <- list(list(n = 0, kept = integer()), list(n = 7, kept = 1:7),
                list(n = 8, kept = 1:8), list(n = 9, kept = c(1:4, NA, 6:9)),
                list(n = 30, kept = c(1:4, NA, 27:30)))
  for (case in cases) {
    writeLines(as.character(seq_len(case$n)), file)
    got <- velquor:::read_console_ends(file, keep = 4)
    want <- as.character(case$kept)
    want[is.na(want)] <- sprintf("[velquor: %d console lines left out]", case$n - 8)
    expect_identical(got, want, label = sprintf("%d lines", case$n))
  }
})

test_that("a chain's console reaches the caller after an error, and the error too", {
  out <- utils::capture.output(
    res <- velquor:::with_console_file(function() {
      cat("before the failure\n")
      stop("boom")
    }))
  expect_length(out, 0)
  expect_identical(res$console, "before the failure")
  expect_s3_class(res$error, "error")
  expect_identical(conditionMessage(res$error), "boom")
})
