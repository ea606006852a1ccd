# Ward exports as they arrive: hospital ids, calendar dates, results as
# words, named distance matrices, and the usual mess.

export_patients <- data.frame(
  pid = c("P00417", "P00502", "P00981"),
  adm = as.Date(c("2024-03-01", "2024-03-02", "2024-03-04")),
  dis = as.Date(c("2024-03-05", "2024-03-06", "2024-03-09")))
export_swabs <- data.frame(
  pid = c("P00417", "P00417", "P00502", "P00981"),
  day = as.Date(c("2024-03-01", "2024-03-04", "2024-03-02", "2024-03-04")),
  result = c("POS", "neg", "Negative", NA))

test_that("ids of any type are kept and days counted from the earliest admission", {
  d <- ward_data(export_patients, export_swabs)
  expect_identical(d$patients$pid, export_patients$pid)
  expect_equal(d$patients$adm, c(1, 2, 4))
  expect_equal(d$patients$dis, c(5, 6, 9))
  expect_identical(d$origin, as.Date("2024-03-01"))
  expect_equal(unname(d$tests[, c(1, 2, 4)]), rbind(c(1, -1, 0), c(-1, 0, -1), rep(-1, 3)))
  expect_identical(rownames(d$tests), export_patients$pid)
  expect_output(print(d), "over 9 days \\(2024-03-01 to 2024-03-09\\)")
  # Factor ids, and an origin two days before: every study day shifts by 2.
  f <- transform(export_patients, pid = factor(pid))
  d2 <- ward_data(f, export_swabs, origin = as.Date("2024-02-28"))
  expect_identical(d2$patients$pid, f$pid)
  expect_equal(d2$patients$adm, c(3, 4, 6))
  expect_identical(d2$tests[, 3:11], d$tests)
  expect_identical(user_days(d2, 3L), as.Date("2024-03-01"))
  # Numbered days with an origin of their own.
  num <- data.frame(pid = c(7, 3), adm = c(101, 103), dis = c(104, 106))
  d3 <- ward_data(num, data.frame(pid = 3, day = 105, result = TRUE), origin = 101)
  expect_equal(d3$patients$adm, c(1, 3))
  expect_equal(which(d3$tests["3", ] == 1L), 5)
  expect_identical(user_days(d3, 5L), 105L)
})

test_that("date-times count as the calendar day of their own time zone", {
  times <- as.POSIXct(c("2024-03-01 08:00", "2024-03-04 23:30"), tz = "Pacific/Auckland")
  p <- data.frame(pid = "A", adm = times[1], dis = times[2])
  swab <- data.frame(pid = "A", day = as.POSIXct("2024-03-04 23:10", tz = "Pacific/Auckland"),
                     result = "pos")
  d <- ward_data(p, swab)
  expect_equal(d$patients$dis, 4)
  expect_equal(which(d$tests[1, ] == 1L), 4)
})

test_that("results are read as codes, logicals or words in any case", {
  cases <- list(
    codes = c(1, 0, NA, -1),
    logical = c(TRUE, FALSE, NA, NA),
    words = c("POS", "NEG", NA, NA),
    mixed_case = c("Positive", "negATIVE", NA, NA),
    factor = factor(c("pos", "neg", NA, NA)),
    padded = c(" POS", "neg ", NA, NA)
  )
  p <- data.frame(pid = 1, adm = 1, dis = 4)
  for (name in names(cases)) {
    r <- data.frame(pid = 1, day = 1:4, result = cases[[name]])
    expect_equal(unname(ward_data(p, r)$tests[1, ]), c(1, 0, -1, -1), label = name)
  }
  m <- matrix(c("POS", NA, "neg", NA), 1)
  expect_equal(unname(ward_data(p, m)$tests[1, ]), c(1, -1, 0, -1))
})

test_that("results not understood are refused, naming the values", {
  p <- data.frame(pid = 1, adm = 1, dis = 4)
  r <- data.frame(pid = 1, day = 1:4, result = c("POS", "weak", "", "weak"))
  expect_error(ward_data(p, r),
               "results, column 'result': result other than .*: \"weak\", \"\" \\(rows 2, 3, 4\\)")
  expect_error(ward_data(p, data.frame(pid = 1, day = 1, result = I(list(1)))),
               "results must be numbers, logicals or text, not AsIs")
})

test_that("days of the wrong kind and a bad origin are refused", {
  num_swabs <- transform(export_swabs, day = 1:4)
  expect_error(ward_data(export_patients, num_swabs),
               "results, column 'day': numbers, but the patients' days are dates")
  mixed <- transform(export_patients, dis = 5:7)
  expect_error(ward_data(mixed, export_swabs),
               "patients, column 'dis': numbers, but the patients' days are dates")
  expect_error(ward_data(export_patients, export_swabs, origin = 3),
               "origin must be a date")
  expect_error(ward_data(export_patients, export_swabs, origin = as.Date("2024-03-02")),
               "patients, column 'adm': before the origin \\(2024-03-02\\): P00417 on 2024-03-01 \\(row 1\\); origin =")
  expect_identical(ward_data(export_patients, export_swabs, origin = "2024-03-01")$tests,
                   ward_data(export_patients, export_swabs)$tests)
})

# Three sequenced patients with a distance matrix named by pid, given in
# another order than `sequences`.
named_distance <- matrix(c(0, 4, 9,
                           4, 0, 6,
                           9, 6, 0), 3,
                         dimnames = list(c("P00981", "P00417", "P00502"),
                                         c("P00981", "P00417", "P00502")))

test_that("a named distance matrix is matched to the sequences by name", {
  d <- ward_data(export_patients, export_swabs,
                 sequences = c("P00417", "P00502", "P00981"), distance = named_distance)
  expect_identical(d$seq_row, 1:3)
  # P00417-P00502 is 6 apart, P00417-P00981 4, P00502-P00981 9.
  expect_equal(d$distance, matrix(c(0, 6, 4, 6, 0, 9, 4, 9, 0), 3))
  # Without `sequences` the names are the sequenced patients; a dist keeps its labels.
  alone <- ward_data(export_patients, export_swabs, distance = named_distance)
  expect_equal(alone$seq_row, c(3, 1, 2))
  expect_equal(alone$distance, unname(named_distance))
  via_dist <- ward_data(export_patients, export_swabs, sequences = c("P00417", "P00502", "P00981"),
                        distance = stats::as.dist(named_distance))
  expect_identical(via_dist$distance, d$distance)
})

test_that("a patient's several sequences match its names in order", {
  m <- matrix(c(0, 1, 5, 1, 0, 7, 5, 7, 0), 3, dimnames = list(c("A", "A", "B"), NULL))
  p <- data.frame(pid = c("A", "B"), adm = 1, dis = 3)
  r <- data.frame(pid = c("A", "B"), day = 1, result = 1)
  d <- ward_data(p, r, sequences = c("B", "A", "A"), distance = m)
  expect_equal(d$distance, matrix(c(0, 5, 7, 5, 0, 1, 7, 1, 0), 3))
})

test_that("names that disagree with the sequences are refused, naming them", {
  expect_error(
    ward_data(export_patients, export_swabs, sequences = c("P00417", "P00502", "P00502"),
              distance = named_distance),
    "names not in sequences \\(or named more often\\): P00981; sequences without a row of distance: P00502")
  bad <- named_distance
  colnames(bad)[1] <- "X"
  expect_error(ward_data(export_patients, export_swabs, distance = bad),
               "row names and column names differ")
  expect_error(ward_data(export_patients, export_swabs, distance = unname(named_distance)),
               "sequences and distance go together")
})

# The common mess: each is an error naming its option, and each option
# says what it did and to how many rows.
mess_patients <- data.frame(pid = c("A", "B", "A"), adm = c(1, 2, 10), dis = c(5, 6, 14))
mess_results <- data.frame(pid = c("A", "A", "B", "B", "B", "A", "A"),
                           day = c(2, 2, 3, 3, 9, 11, 12),
                           result = c("NEG", "POS", "NEG", "NEG", "POS", "POS", "NEG"))

test_that("each kind of mess stops with a message naming the option that handles it", {
  once <- mess_patients[1:2, ]
  cases <- list(
    list("several results on a day", list(patients = once, results = mess_results[1:4, ]),
         "results, column 'day': several results for one patient and day: A on day 2, B on day 3 \\(rows 1, 2, 3, 4\\); duplicates = \"positive_wins\""),
    list("a result outside the stay", list(patients = once, results = mess_results[c(1, 5), ],
                                           studyspan = 14),
         "results, column 'day': result outside the stay: B on day 9 \\(row 2\\); outside_stay = \"drop\""),
    list("a result after the study", list(patients = once, results = mess_results[c(1, 7), ]),
         "results, column 'day': day after the end of the study \\(day 6\\): A on day 12 \\(row 2\\); outside_stay = \"drop\""),
    list("a readmission", list(patients = mess_patients, results = mess_results[1, ]),
         "patients, column 'pid': duplicated pid: A \\(rows 1, 3\\); if these are readmissions, readmissions = \"separate\"")
  )
  for (case in cases) {
    expect_error(do.call(ward_data, case[[2]]), case[[3]], label = case[[1]])
  }
  overlapping <- transform(mess_patients, adm = c(1, 2, 5))
  expect_error(ward_data(overlapping, mess_results[1, ], readmissions = "separate"),
               "patients, column 'adm': stays of one pid overlap: A \\(rows 1, 3\\)")
})

test_that("the options mend the mess and say what they did", {
  expect_message(
    expect_message(
      expect_message(
        d <- ward_data(mess_patients, mess_results, duplicates = "positive_wins",
                       outside_stay = "drop", readmissions = "separate"),
        "readmissions = \"separate\" made the 2 stays of 1 repeated pids patients of their own: A \\(rows 1, 3\\)"),
      "outside_stay = \"drop\" dropped 1 result outside the stays: B on day 9 \\(row 5\\)"),
    "duplicates = \"positive_wins\" merged 4 results into 2, one per patient and day, positive where any was: A on day 2, B on day 3 \\(rows 1, 2, 3, 4\\)")
  expect_equal(d$patients$stay, c(1, 1, 2))
  expect_identical(rownames(d$tests), c("A#1", "B", "A#2"))
  # A's day 2: positive wins; B's day 3: two negatives make one negative.
  expect_equal(d$tests[["A#1", 2]], 1)
  expect_equal(d$tests[["B", 3]], 0)
  # Results of the second stay go to it.
  expect_equal(unname(d$tests["A#2", 11:12]), c(1, 0))
  expect_equal(sum(d$tests >= 0), 4)
  expect_output(print(d), "2 of them stays of 1 readmitted patients")
  # Quiet when there was nothing to do.
  expect_silent(ward_data(mess_patients[1:2, ], mess_results[1, ], duplicates = "positive_wins",
                          outside_stay = "drop", readmissions = "separate"))
})

test_that("a readmitted patient's sequence goes to its stay with a positive result, or its day's", {
  p <- mess_patients
  r <- data.frame(pid = c("A", "A", "B"), day = c(3, 12, 4), result = c("NEG", "POS", "POS"))
  dist <- matrix(c(0, 2, 2, 0), 2)
  d <- suppressMessages(ward_data(p, r, sequences = c("A", "B"), distance = dist,
                                  readmissions = "separate"))
  expect_equal(d$seq_row, c(3, 2))
  by_day <- suppressMessages(ward_data(p, r, sequences = data.frame(pid = c("A", "B"), day = c(4, 4)),
                                       distance = dist, readmissions = "separate"))
  expect_equal(by_day$seq_row, c(1, 2))
})
