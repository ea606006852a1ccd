# Every error the package raises is a classed condition built in one place
# (R/conditions.R), so that callers can catch each kind; the messages stay
# those the user reads.

test_that("errors of each kind carry their class and keep their message", {
  data <- ward_example$data
  dir <- withr::local_tempdir()
  cases <- list(
    list(quote(ward_data(data.frame(pid = 1:2, adm = c(1, 3), dis = c(2, 1)),
                         data.frame(pid = 1, day = 1, result = 1))),
         "velquor_data_error", "patients, column 'dis': discharge before admission: 2 (row 2)"),
    list(quote(ward_data(data.frame(pid = 1:2), data.frame(pid = 1, day = 1, result = 1))),
         "velquor_data_error", "patients: missing columns 'adm', 'dis'"),
    list(quote(check_start(transform(default_start(data), coltime = -coltime), data)),
         "velquor_data_error", "start, column 'coltime': negative value"),
    list(quote(velquor_mcmc(data, iter = 0)), "velquor_input_error",
         "iter must be one whole number, at least 1"),
    list(quote(do.call(network_mcmc, tiny_args(dir, n_iter = "a"))), "velquor_input_error",
         "`n_iter` must be numeric, not a vector of type character."),
    list(quote(do.call(network_mcmc, tiny_args(dir, adm = c(0L, 2L, 4L)))),
         "velquor_input_error", "velquor: `adm` of patient 1 (pid 11) is 0, outside"),
    list(quote(read_trace(file.path(dir, "absent.txt"), 3)), "velquor_trace_error",
         "trace file not found: ")
  )
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, c(case[[2]], "velquor_error", "error", "condition"), exact = TRUE)
    expect_null(conditionCall(err))
    expect_identical(substr(conditionMessage(err), 1, nchar(case[[3]])), case[[3]])
  }
})
