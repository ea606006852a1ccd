# A hospital's export read as it comes: its ids, date-times as text, the
# laboratory's words, readmissions and a SNP matrix named by isolate; and
# every fault of it reported at once.

export_dir <- test_path("fixtures", "hospital-export")
read_export <- function(file) utils::read.csv(file.path(export_dir, file))
export_args <- function(...) {
  args <- list(
    patients = read_export("admissions.csv"), results = read_export("lab.csv"),
    isolates = read_export("isolates.csv"), distance = read_export("snp.csv"),
    date_format = c("%d/%m/%Y %H:%M", "%d/%m/%Y"), tz = "Europe/London",
    positive = "Detected", negative = "Not detected", readmissions = "separate")
  given <- list(...)
  args[names(given)] <- given
  args
}
read_study <- function(...) suppressMessages(do.call(ward_data, export_args(...)))

test_that("a hospital export is read by read.csv() and one call into the study it describes", {
  expect_message(study <- ward_data(
    read_export("admissions.csv"), read_export("lab.csv"),
    isolates = read_export("isolates.csv"), distance = read_export("snp.csv"),
    date_format = c("%d/%m/%Y %H:%M", "%d/%m/%Y"), tz = "Europe/London",
    positive = "Detected", negative = "Not detected", readmissions = "separate"),
    "made the 2 stays of 1 repeated pids")
  # The same ward written by hand in study days (day 1 = 1 May 2023): the
  # swab at 23:13 on 4 May is on day 4, the isolate of 12 May belongs to
  # the second stay, and the matrix follows its own row order.
  by_hand <- suppressMessages(ward_data(
    data.frame(pid = c("MRN-00417", "MRN-00502", "MRN-00981", "MRN-00417", "MRN-01234"),
               adm = c(1, 2, 3, 12, 4), dis = c(5, 9, 8, 16, 10)),
    data.frame(pid = c("MRN-00417", "MRN-00417", "MRN-00502", "MRN-00502", "MRN-00981",
                       "MRN-00981", "MRN-00417", "MRN-01234"),
               day = c(1, 4, 2, 5, 3, 6, 12, 4), result = c(0, 1, 0, 1, 0, 0, 1, 1)),
    sequences = data.frame(pid = c("MRN-00417", "MRN-00417", "MRN-01234", "MRN-00502"),
                           day = c(12, 4, 4, 5)),
    distance = matrix(c(0, 2, 15, 31, 2, 0, 12, 29, 15, 12, 0, 40, 31, 29, 40, 0), 4),
    readmissions = "separate"))
  expect_identical(study$origin, as.Date("2023-05-01"))
  expect_identical(study$patients, by_hand$patients)
  expect_identical(study$tests, by_hand$tests)
  expect_identical(study$seq_row, c(4L, 1L, 5L, 2L))
  expect_identical(study$seq_row, by_hand$seq_row)
  expect_identical(study$distance, by_hand$distance)
  expect_identical(study$seq_pid, by_hand$seq_pid)

  # Re-dated, permuted and renamed copies give the same study.
  shift <- function(x, fmt) format(as.POSIXct(x, format = fmt, tz = "UTC") + 40 * 86400, fmt)
  args <- export_args()
  args$patients <- transform(args$patients[5:1, ], adm = shift(adm, "%d/%m/%Y %H:%M"),
                             dis = shift(dis, "%d/%m/%Y %H:%M"))
  args$results <- transform(args$results[8:1, ], day = shift(day, "%d/%m/%Y %H:%M"))
  args$isolates <- transform(args$isolates, day = shift(day, "%d/%m/%Y"),
                             isolate = paste0("X", isolate))
  names(args$distance) <- c("X", paste0("X", names(args$distance)[-1]))
  args$distance$X <- paste0("X", args$distance$X)
  moved <- suppressMessages(do.call(ward_data, args))
  expect_identical(moved$origin, as.Date("2023-06-10"))
  back <- match(rownames(study$tests), rownames(moved$tests))
  expect_identical(moved$tests[back, ], study$tests)
  expect_identical(moved$distance, study$distance)
  expect_identical(match(moved$seq_row, back), study$seq_row)
})

test_that("text days are read by the formats in order, ISO 8601 always, in the ward's time zone", {
  cases <- list(
    list("ISO date", "2023-05-08", NULL, NULL, "2023-05-08"),
    list("ISO date-time", "2023-05-08 23:13", NULL, NULL, "2023-05-08"),
    list("ISO with T and seconds", "2023-05-08T23:13:05.250", NULL, NULL, "2023-05-08"),
    list("UTC time, no zone given: the date shown", "2023-05-08T23:13:05Z", NULL, NULL, "2023-05-08"),
    list("UTC time in London summer time", "2023-05-08T23:13:05Z", NULL, "Europe/London", "2023-05-09"),
    list("offset time in London", "2023-05-08T23:13+02:00", NULL, "Europe/London", "2023-05-08"),
    list("offset time in Auckland", "2023-05-08T14:13+0200", NULL, "Pacific/Auckland", "2023-05-09"),
    list("negative offset", "2023-05-08T23:13-05", NULL, "UTC", "2023-05-09"),
    list("local time stays its date whatever the zone", "2023-05-08 23:59", NULL, "Pacific/Auckland", "2023-05-08"),
    list("day first", "05/08/2023 23:13", "%d/%m/%Y %H:%M", NULL, "2023-08-05"),
    list("month first", "05/08/2023 23:13", "%m/%d/%Y %H:%M", NULL, "2023-05-08"),
    list("second format", "05/08/2023", c("%d/%m/%Y %H:%M", "%d/%m/%Y"), NULL, "2023-08-05"),
    list("ISO after the formats", "2023-05-08", "%d/%m/%Y", NULL, "2023-05-08"),
    list("blanks around", " 05/08/2023 ", "%d/%m/%Y", NULL, "2023-08-05"),
    list("offset format", "08/05/2023 23:30 +0000", "%d/%m/%Y %H:%M %z", "Europe/London", "2023-05-09"),
    list("a format reads the whole text", "05/08/2023 23:13", "%d/%m/%Y", NULL, NA),
    list("two-digit year does not read four", "05/08/2023", "%d/%m/%y", NULL, NA),
    list("no such day", "2023-02-30", NULL, NULL, NA),
    list("no such hour", "2023-05-08 25:10", NULL, NULL, NA),
    list("not a date", "yesterday", "%d/%m/%Y", NULL, NA)
  )
  for (case in cases) {
    got <- as_calendar_days(case[[2]], day_reading(case[[3]], case[[4]]))
    expect_identical(got, as.Date(case[[5]]), label = case[[1]])
  }
  # Date-time objects count in their own zone, or in the ward's when given.
  late <- as.POSIXct("2023-05-08 23:30", tz = "UTC")
  expect_identical(as_calendar_days(late), as.Date("2023-05-08"))
  expect_identical(as_calendar_days(late, day_reading(tz = "Europe/London")), as.Date("2023-05-09"))
  expect_identical(as_calendar_days(factor("2023-05-08")), as.Date("2023-05-08"))
})

test_that("text days that cannot be read are faults naming the ids, the texts and date_format", {
  err <- tryCatch(ward_data(read_export("admissions.csv"), read_export("lab.csv"),
                            positive = "Detected", negative = "Not detected",
                            readmissions = "separate"),
                  velquor_data_error = identity)
  expect_match(conditionMessage(err), paste0(
    "patients, column 'adm': not a date or date-time of ISO 8601: ",
    "MRN-00417 \"01/05/2023 08:10\", MRN-00502 \"02/05/2023 23:55\", .*\\(rows 1, 2, 3, 4, 5\\); ",
    "date_format = gives the format"))
  expect_match(conditionMessage(err), "results, column 'day': not a date or date-time of ISO 8601")
  expect_setequal(err$problems$option, "date_format")
  # A format that reads some of them names the rest, and itself.
  lab <- read_export("lab.csv")
  lab$day[3] <- "02/05/2023 23:59:10"
  expect_error(read_study(results = lab),
               "results, column 'day': not a date or date-time of ISO 8601 or \"%d/%m/%Y %H:%M\", \"%d/%m/%Y\": MRN-00502 \"02/05/2023 23:59:10\" \\(row 3\\)",
               class = "velquor_data_error")
})

test_that("the words of each result are the user's, and an unknown word names the options", {
  expect_identical(read_study()$tests[["MRN-01234", 4]], 1L)
  lab <- read_export("lab.csv")
  lab$result[c(2, 5)] <- c("Detected (weak)", "Inhibited")
  expect_error(read_study(results = lab), paste0(
    "results, column 'result': result other than 1, 0, -1 or NA, TRUE or FALSE, ",
    "or the words for positive \\(\"Detected\"\\) and negative \\(\"Not detected\"\\) in any case: ",
    "\"Detected \\(weak\\)\", \"Inhibited\" \\(rows 2, 5\\); positive = and negative = give the words"))
  # Several words for each; the default words when none are given.
  lab$result <- c("neg", "Detected (weak)", "Not detected", "POS", "NEG", "Inhibited", "positive", "pos")
  study <- read_study(results = lab, positive = c("Detected (weak)", "POS", "positive"),
                      negative = c("neg", "Not detected", "Inhibited"))
  at <- cbind(c(1, 1, 2, 2, 3, 3, 4, 5), c(1, 4, 2, 5, 3, 6, 12, 4))
  expect_identical(study$tests[at], c(0L, 1L, 0L, 1L, 0L, 0L, 1L, 1L))
  lab$result <- c("NEG", "POS", "NEG", "POS", "negative", "NEG", "positive", "Pos")
  expect_identical(read_study(results = lab, positive = NULL, negative = NULL)$tests,
                   read_study()$tests)
})

test_that("a matrix named by isolate is matched through isolates, and its faults name the isolates", {
  iso <- read_export("isolates.csv")
  snp <- read_export("snp.csv")
  # Its own form, a matrix, or a data frame with the names as row names: one study.
  m <- as.matrix(utils::read.csv(file.path(export_dir, "snp.csv"), row.names = 1,
                                 check.names = FALSE))
  expect_identical(read_study(distance = m)$distance, read_study()$distance)
  expect_identical(read_study(distance = utils::read.csv(file.path(export_dir, "snp.csv"),
                                                         row.names = 1))$distance,
                   read_study()$distance)
  expect_identical(read_study(distance = stats::as.dist(m))$seq_row, read_study()$seq_row)
  # Isolates without a row of the matrix are left out, saying so.
  extra <- rbind(iso, data.frame(isolate = "S23-0199", pid = "MRN-00981", day = NA))
  expect_message(s <- do.call(ward_data, export_args(isolates = extra, readmissions = "separate")),
                 "isolates: 1 isolate without a row of distance left out \\(S23-0199\\)")
  expect_identical(s$seq_row, read_study()$seq_row)
  cases <- list(
    list("an isolate of the matrix not in isolates", list(isolates = iso[-2, ]),
         "distance, column 'names': isolates not in isolates: S23-0102 \\(row 4\\)"),
    list("an isolate of an unknown patient", list(isolates = transform(iso, pid = replace(pid, 2, "MRN-99999"))),
         "isolates, column 'pid': pid not in patients: MRN-99999 \\(isolate S23-0102\\) \\(row 2\\)"),
    list("an isolate listed twice", list(isolates = rbind(iso, iso[1, ])),
         "isolates, column 'isolate': duplicated isolate: S23-0101 \\(rows 1, 5\\)"),
    list("an unreadable isolate day", list(isolates = transform(iso, day = replace(day, 3, "12.05.2023"))),
         "isolates, column 'day': not a date or date-time .*: S23-0103 \"12.05.2023\" \\(row 3\\)"),
    list("a matrix without names", list(distance = unname(m)),
         "distance: no names: with isolates, name its rows and columns by isolate"),
    list("isolates without a column", list(isolates = iso[c("isolate", "day")]),
         "isolates: missing column 'pid'")
  )
  for (case in cases) {
    expect_error(do.call(read_study, case[[2]]), case[[3]], class = "velquor_data_error",
                 label = case[[1]])
  }
  # Named by isolate but given no isolates: the names are not patients, and
  # the message says which option says whose they are.
  expect_error(read_study(isolates = NULL),
               "distance, column 'names': names not pids of patients: S23-0103, S23-0101, S23-0104, S23-0102 \\(rows 1, 2, 3, 4\\); if the matrix is named by isolate, isolates = ",
               class = "velquor_data_error")
})

test_that("distance faults name the rows' isolates, and no value is coerced with a warning", {
  m <- as.matrix(utils::read.csv(file.path(export_dir, "snp.csv"), row.names = 1,
                                 check.names = FALSE))
  huge <- m
  huge[1, 2] <- huge[2, 1] <- 2^31
  expect_error(read_study(distance = huge),
               "distance, column 'values': distance beyond 2147483647: S23-0103, S23-0101 \\(rows 1, 2\\)",
               class = "velquor_data_error")
  lopsided <- m[, 1:3]
  colnames(lopsided) <- NULL
  expect_error(read_study(distance = lopsided), "distance: not square \\(4 rows, 3 columns\\)",
               class = "velquor_data_error")
  asym <- m
  asym[4, 1] <- 30
  expect_error(read_study(distance = asym),
               "distance, column 'values': not symmetric: S23-0103, S23-0102 \\(rows 1, 4\\)")
})

test_that("every fault is reported at once, each with its option, in one error carrying their table", {
  adm <- read_export("admissions.csv")
  adm$dis[3] <- "01/05/2023 10:00"                       # before its admission
  lab <- read_export("lab.csv")
  lab <- rbind(lab, data.frame(pid = c("MRN-00502", "MRN-07777", "MRN-00981"),
                               day = c("05/05/2023 19:00", "05/05/2023 10:00", "14/05/2023 08:00"),
                               result = c("Not detected", "Detected", "Detected")))
  snp <- read_export("snp.csv")
  snp[1, 3] <- -1
  snp[2, 2] <- -1
  args <- export_args(patients = adm, results = lab, distance = snp, readmissions = "error")
  err <- tryCatch(suppressMessages(do.call(ward_data, args)), error = identity)
  expect_s3_class(err, c("velquor_data_error", "velquor_error"))
  expect_null(conditionCall(err))
  msg <- conditionMessage(err)
  expect_match(msg, "^ward_data\\(\\): 5 problems in the data\n")
  for (line in c(
    "- patients, column 'dis': discharge before admission: MRN-00981 \\(row 3\\)",
    "- patients, column 'pid': duplicated pid: MRN-00417 \\(rows 1, 4\\); if these are readmissions, readmissions = \"separate\"",
    "- results, column 'pid': pid not in patients: MRN-07777 \\(row 10\\)",
    "- results, column 'day': several results for one patient and day: MRN-00502 on 2023-05-05 \\(rows 4, 9\\); duplicates = \"positive_wins\"",
    "- distance, column 'values': negative distance: S23-0103, S23-0101 \\(rows 1, 2\\)")) {
    expect_match(msg, line, label = line)
  }
  p <- err$problems
  expect_s3_class(p, "data.frame")
  expect_named(p, c("table", "column", "rows", "ids", "problem", "option"))
  expect_identical(p$table, c("patients", "patients", "results", "results", "distance"))
  expect_identical(p$option, c(NA, "readmissions", NA, "duplicates", NA))
  expect_identical(p$rows[[2]], c(1L, 4L))
  expect_identical(p$ids[[3]], "MRN-07777")
  # The result of 14 May falls in no stay of MRN-00981 (discharged 8 May), but
  # its stay is at fault already; the same data as a report, without stopping.
  report <- suppressMessages(do.call(ward_data, c(args, check = "report")))
  expect_equal(report, p)
  expect_output(print(report), "several results for one patient and day")
  clean <- suppressMessages(do.call(ward_data, export_args(check = "report")))
  expect_identical(nrow(clean), 0L)
  expect_output(print(clean), "No problems in the data")
})

test_that("a table that cannot be read still lets the others be checked", {
  snp <- read_export("snp.csv")
  snp[2, 3] <- 0.5
  err <- tryCatch(read_study(results = read_export("lab.csv")[c("pid", "result")],
                             patients = transform(read_export("admissions.csv"),
                                                  pid = replace(pid, 2, ""))),
                  velquor_data_error = identity)
  expect_identical(err$problems$table, c("patients", "results"))
  expect_match(conditionMessage(err), "patients, column 'pid': missing value \\(row 2\\)")
  expect_match(conditionMessage(err), "results: missing column 'day'")
  err <- tryCatch(read_study(patients = 1:3, distance = snp), velquor_data_error = identity)
  expect_identical(err$problems$problem, c("must be a data frame with columns pid, adm, dis",
                                           "not a whole number"))
  expect_match(conditionMessage(err), "distance, column 'values': not a whole number: S23-0101 \\(row 2\\)")
})

test_that("long lists of ids are cut short with their number", {
  p <- data.frame(pid = sprintf("MRN-%05d", c(1:12, 1:12)), adm = 1, dis = 2)
  expect_error(ward_data(p, data.frame(pid = "MRN-00001", day = 1, result = 0)),
               "duplicated pid: MRN-00001, MRN-00002, MRN-00003, MRN-00004, MRN-00005, \\.\\.\\. 12 in all \\(rows 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \\.\\.\\. 24 rows in all\\)")
})

test_that("faults of the arguments stop at once with an input error naming the argument", {
  cases <- list(
    list(list(date_format = 5), "date_format must be NULL or one or more formats of strptime()"),
    list(list(date_format = "dd/mm/yyyy"), "date_format must be NULL or one or more formats"),
    list(list(tz = "Mars/Olympus"), "tz: unknown time zone \"Mars/Olympus\""),
    list(list(tz = c("UTC", "GMT")), "tz must be NULL or one time zone name"),
    list(list(date_format = "%d/%m/%Y %H:%M %z", tz = NULL), "date_format with %z reads times with a UTC offset: give the ward's tz"),
    list(list(positive = NA_character_), "positive must be one or more words"),
    list(list(negative = 0), "negative must be one or more words"),
    list(list(positive = "Detected", negative = c("Not detected", " detected ")),
         "positive and negative share the word \"DETECTED\""),
    list(list(duplicates = c("error", "drop")), "duplicates must be \"error\" or \"positive_wins\""),
    list(list(readmissions = NA), "readmissions must be \"error\" or \"separate\""),
    list(list(check = "warn"), "check must be \"error\" or \"report\""),
    list(list(studyspan = 2^31), "studyspan must be one positive whole number"),
    list(list(studyspan = Inf), "studyspan must be one positive whole number"),
    list(list(sequences = c("MRN-00417", "MRN-00502")), "give sequences or isolates, not both"),
    list(list(distance = NULL), "isolates need a distance matrix named by isolate"),
    list(list(origin = "someday"), "origin must be a date")
  )
  for (case in cases) {
    err <- tryCatch(suppressMessages(do.call(ward_data, do.call(export_args, case[[1]]))),
                    error = identity)
    expect_s3_class(err, "velquor_input_error")
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[2]])), case[[2]],
                     label = deparse(case[[1]]))
  }
})
