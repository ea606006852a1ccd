patients <- data.frame(pid = c(11, 12, 13), adm = c(1, 2, 4), dis = c(5, 6, 9))
results <- data.frame(pid = c(11, 11, 12, 13), day = c(1, 4, 2, 4),
                      result = c(1, 0, NA, -1))
dmat <- matrix(c(0, 3, 7, 3, 0, 5, 7, 5, 0), 3)

test_that("a good study becomes the sampler's vectors", {
  d <- ward_data(patients, results, sequences = c(11, 12, 12), distance = dmat)
  expect_equal(d$studyspan, 9L)
  expect_equal(dim(d$tests), c(3L, 9L))
  expect_equal(d$tests["11", c(1, 4)], c(1L, 0L))
  expect_true(all(d$tests["12", ] == -1L))
  expect_equal(sum(d$tests >= 0), 2)
  # Row after row, the sampler's pid (the patient's row) first, then one
  # value per day.
  r <- native_results(d)
  expect_length(r, 3 * 10)
  expect_equal(r[1:5], c(1L, 1L, -1L, -1L, 0L))
  expect_equal(r[11], 2L)
  expect_identical(d$distance, matrix(as.integer(dmat), 3))
  expect_identical(d$seq_pid, c(11L, 12L, 12L))
})

test_that("a results matrix, by position or by row names, gives the same tests", {
  long <- ward_data(patients, results, studyspan = 10)
  m <- matrix(NA, 3, 10)
  m[1, 1] <- 1
  m[1, 4] <- 0
  expect_identical(ward_data(patients, m)$tests, long$tests)
  named <- m[c(3, 1), ]
  rownames(named) <- c(13, 11)
  expect_identical(ward_data(patients, named, studyspan = 10)$tests, long$tests)
})

test_that("a dist object is taken as its full matrix", {
  d <- ward_data(patients, results, sequences = data.frame(pid = c(11, 12, 13)),
                 distance = stats::as.dist(dmat))
  expect_identical(d$distance, matrix(as.integer(dmat), 3))
})

bad_inputs <- list(
  list("patients not a data frame", list(patients = 1:3),
       "patients: must be a data frame with columns pid, adm, dis"),
  list("missing column", list(patients = patients[c("pid", "adm")]),
       "patients: missing column 'dis'"),
  list("NA day", list(patients = transform(patients, adm = c(1, NA, 4))),
       "patients, column 'adm': missing value: 12 \\(row 2\\)"),
  list("fractional day", list(patients = transform(patients, dis = c(5, 6.5, 9))),
       "patients, column 'dis': not a whole number: 12 \\(row 2\\)"),
  list("text days not dates", list(patients = transform(patients, adm = c("1", "2", "4"))),
       "patients, column 'adm': not a date or date-time of ISO 8601: 11 \"1\", 12 \"2\", 13 \"4\" \\(rows 1, 2, 3\\); date_format ="),
  list("non-positive day", list(patients = transform(patients, adm = c(0, 2, -1))),
       "patients, column 'adm': not positive: 11 on day 0, 13 on day -1 \\(rows 1, 3\\)"),
  list("fractional pid", list(patients = transform(patients, pid = c(11, 12.5, 13))),
       "patients, column 'pid': not a whole number: 12.5 \\(row 2\\)"),
  list("duplicated pid", list(patients = transform(patients, pid = c(11, 12, 11))),
       "patients, column 'pid': duplicated pid: 11 \\(rows 1, 3\\)"),
  list("discharge before admission", list(patients = transform(patients, dis = c(5, 1, 3))),
       "patients, column 'dis': discharge before admission: 12, 13 \\(rows 2, 3\\)"),
  list("discharge after the study", list(studyspan = 8),
       "patients, column 'dis': day after the end of the study \\(day 8\\): 13 on day 9 \\(row 3\\)"),
  list("bad studyspan", list(studyspan = 0), "studyspan must be one positive whole number"),
  list("results missing column", list(results = results[c("pid", "day")]),
       "results: missing column 'result'"),
  list("result for an unknown patient", list(results = transform(results, pid = c(11, 99, 12, 13))),
       "results, column 'pid': pid not in patients: 99 \\(row 2\\)"),
  list("result with NA day", list(results = transform(results, day = c(1, NA, 2, 4))),
       "results, column 'day': missing value: 11 \\(row 2\\)"),
  list("result outside the stay", list(results = transform(results, day = c(1, 6, 2, 4))),
       "results, column 'day': result outside the stay: 11 on day 6 \\(row 2\\)"),
  list("result after the study", list(results = transform(results, day = c(1, 4, 2, 12))),
       "results, column 'day': day after the end of the study \\(day 9\\): 13 on day 12 \\(row 4\\)"),
  list("result value 2", list(results = transform(results, result = c(1, 2, 0, 0))),
       "results, column 'result': result other than 1, 0, -1 or NA, .*: 2 \\(row 2\\)"),
  list("two results on one day", list(results = rbind(results, data.frame(pid = 11, day = 4, result = 1))),
       "results, column 'day': several results for one patient and day: 11 on day 4 \\(rows 2, 5\\)"),
  list("matrix of wrong height", list(results = matrix(0, 2, 9)),
       "results: 2 rows but 3 patients"),
  list("matrix value outside the stay", list(results = rbind(c(1, rep(NA, 8)), c(1, rep(NA, 8)), rep(NA, 9))),
       "results, column 'values': result outside the stay: 12 on day 1 \\(row 2\\)"),
  list("matrix value 5", list(results = rbind(c(5, rep(NA, 8)), rep(NA, 9), rep(NA, 9))),
       "results, column 'values': result other than 1, 0, -1 or NA, .*: 5 \\(row 1\\)"),
  list("matrix with unknown row name", list(results = matrix(NA, 1, 9, dimnames = list("77", NULL))),
       "results, column 'rownames': pid not in patients: 77 \\(row 1\\)"),
  list("distance without sequences", list(sequences = NULL),
       "sequences and distance go together"),
  list("sequence of an unknown patient", list(sequences = c(11, 12, 50)),
       "sequences, column 'pid': pid not in patients: 50 \\(row 3\\)"),
  list("distance not square", list(distance = dmat[, 1:2]),
       "distance: not square \\(3 rows, 2 columns\\)"),
  list("distance of the wrong size", list(distance = dmat[1:2, 1:2]),
       "distance: 2 rows but 3 sequences"),
  list("distance not symmetric", list(distance = replace(dmat, 2, 4)),
       "distance, column 'values': not symmetric \\(rows 1, 2\\)"),
  list("negative distance", list(distance = replace(dmat, c(3, 7), -1)),
       "distance, column 'values': negative distance \\(rows 1, 3\\)"),
  list("fractional distance", list(distance = replace(dmat, c(6, 8), 0.5)),
       "distance, column 'values': not a whole number \\(rows 2, 3\\)"),
  list("missing distance", list(distance = replace(dmat, 2, NA)),
       "distance, column 'values': missing distance \\(row 2\\)")
)

test_that("every input fault stops with a message naming table, column and rows", {
  good <- list(patients = patients, results = results, sequences = c(11, 12, 13),
               distance = dmat, studyspan = NULL)
  for (case in bad_inputs) {
    args <- good
    args[names(case[[2]])] <- case[[2]]
    expect_error(do.call(ward_data, args), case[[3]], label = case[[1]])
    # A fault of the data, or of an argument (studyspan, say): never a plain error.
    err <- tryCatch(do.call(ward_data, args), error = identity)
    expect_true(inherits(err, "velquor_data_error") || inherits(err, "velquor_input_error"),
                label = case[[1]])
  }
})

test_that("long row lists are cut short with the total", {
  many <- data.frame(pid = 1:30, adm = 5, dis = 1)
  expect_error(ward_data(many, data.frame(pid = 1, day = 1, result = 0)),
               "rows 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, \\.\\.\\. 30 rows in all")
})

test_that("print summarises the study", {
  d <- ward_data(patients, results, sequences = c(11, 12, 12), distance = dmat)
  expect_output(print(d), "3 patients over 9 days")
  expect_output(print(d), "2 screening results, 1 positive, 1 patients with a positive result")
  expect_output(print(d), "3 sequences from 2 patients")
})

# --- starting networks -------------------------------------------------------

ward <- ward_data(
  data.frame(pid = c(1, 2, 3, 4), adm = c(1, 2, 3, 6), dis = c(6, 8, 9, 9)),
  data.frame(pid = c(1, 2, 3), day = c(2, 5, 3), result = c(1, 1, 0)))

test_that("by default every patient with a positive result is an importation of its own group", {
  s <- default_start(ward)
  expect_equal(s$coltime, c(1, 2, 0, 0))
  expect_equal(s$source, c(1, 2, 0, 0))
  expect_equal(s$group, c(1, 2, 0, 0))
  expect_identical(check_start(ward, s), s)
})

test_that("a valid user network is accepted and put in patient order", {
  net <- data.frame(pid = c(4, 3, 2, 1), coltime = c(7, 4, 2, 1),
                    source = c(2, 1, 2, 1), group = c(1, 1, 1, 1))
  s <- check_start(ward, net)
  expect_equal(s$pid, 1:4)
  expect_equal(s$source, c(1, 2, 1, 2))
  # Patient 4 acquires from patient 2 the day after 2's admission.
  expect_equal(s$coltime, c(1, 2, 4, 7))
})

good_net <- data.frame(pid = 1:4, coltime = c(1, 2, 4, 0), source = c(1, 2, 1, 0),
                       group = c(1, 1, 1, 0))

bad_starts <- list(
  list("missing column", good_net[1:3], "start: missing column 'group'"),
  list("unknown pid", transform(good_net, pid = c(1, 2, 3, 9)),
       "start, column 'pid': pid not in patients \\(row 4\\)"),
  list("patient missing", good_net[1:3, ], "start: no row for patient 4"),
  list("uncolonised with a source", transform(good_net, source = c(1, 2, 1, 3)),
       "start, column 'coltime': not colonised \\(coltime 0\\) needs source 0 and group 0 \\(row 4\\)"),
  list("colonised before admission", transform(good_net, coltime = c(1, 2, 2, 0)),
       "start, column 'coltime': colonisation day outside the stay \\(row 3\\)"),
  list("importation after admission", transform(good_net, coltime = c(1, 3, 4, 0)),
       "start, column 'coltime': an importation is colonised on its admission day \\(row 2\\)"),
  list("source not a patient", transform(good_net, source = c(1, 2, 8, 0)),
       "start, column 'source': source is not a patient \\(row 3\\)"),
  list("source uncolonised", transform(good_net, coltime = c(1, 2, 0, 7), source = c(1, 2, 0, 3),
                                       group = c(1, 1, 0, 1)),
       "start, column 'source': source not colonised on the ward on the colonisation day \\(row 4\\)"),
  list("acquisition from a same-day acquisition",
       transform(good_net, coltime = c(1, 4, 4, 0), source = c(1, 1, 2, 0)),
       "start, column 'source': source not colonised on the ward on the colonisation day \\(row 3\\)"),
  list("source discharged", transform(good_net, coltime = c(1, 2, 4, 7), source = c(1, 2, 1, 1),
                                      group = c(1, 1, 1, 1)),
       "start, column 'source': source not colonised on the ward on the colonisation day \\(row 4\\)"),
  list("group differs from source", transform(good_net, group = c(1, 2, 2, 0)),
       "start, column 'group': an acquisition takes the group of its source \\(row 3\\)"),
  list("importation joins a later group", transform(good_net, group = c(2, 2, 2, 0)),
       "start, column 'group': an importation founds its group or joins the group of an importation admitted before it \\(row 1\\)"),
  list("positive while uncolonised", transform(good_net, coltime = c(1, 0, 4, 0), source = c(1, 0, 1, 0),
                                               group = c(1, 0, 1, 0)),
       "start, column 'coltime': positive result on a day the patient is not colonised \\(row 2\\)"),
  list("negative day", transform(good_net, coltime = c(1, 2, 4, -1)),
       "start, column 'coltime': negative value \\(row 4\\)")
)

test_that("an inconsistent starting network is refused with the row at fault", {
  expect_silent(check_start(ward, good_net))
  for (case in bad_starts) {
    expect_error(check_start(ward, case[[2]]), case[[3]], class = "velquor_data_error",
                 label = case[[1]])
  }
})

test_that("starts of the wrong kind are classed data errors too", {
  cases <- list(
    list(1:3, "start: must be a data frame with columns pid, coltime, source, group"),
    list(transform(good_net, pid = I(as.list(pid))), "start, column 'pid': ids must be whole numbers"),
    list(transform(good_net, coltime = c("a", "b", "c", "d")), "start, column 'coltime': dates, but the patients' days are numbers"),
    list(transform(good_net, coltime = c(1, 2, 4.5, 0)), "start, column 'coltime': not a whole number")
  )
  for (case in cases) {
    expect_error(check_start(ward, case[[1]]), case[[2]], class = "velquor_data_error")
  }
  expect_error(check_start(ward, good_net, genetic_model = "XX"),
               "genetic_model must be \"IS\", \"TD\" or \"none\"", class = "velquor_input_error")
})

test_that("check_start() takes the data first, and the old order still works with a warning", {
  expect_warning(net <- check_start(good_net, ward), "takes the data first", class = "deprecatedWarning")
  expect_identical(net, check_start(ward, good_net))
  expect_error(check_start(good_net, good_net), "data must be a ward_data object",
               class = "velquor_input_error")
})
