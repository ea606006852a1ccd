#' Starting network of a run
#'
#' `default_start()` gives the network a run starts from when none is given:
#' every patient with a positive result is an importation, colonised on
#' admission and founding a group of its own; every other patient is not
#' colonised. `check_start()` checks a network given by the user against the
#' data and returns it in the order of the patients; like every function of
#' the package that reads a study, it takes the data first.
#'
#' A network is a data frame with one row per patient and columns `pid`,
#' `coltime` (colonisation day, in the days of the data: a study day or a
#' date), `source` (the pid of the source, the own pid for an importation)
#' and `group` (the pid of the importation that founded the group). A
#' patient not colonised has `NA` in `coltime`, `source` and `group` (or 0,
#' where 0 is not a pid or a day of the data). Patients are named by their
#' pid, or by `"pid#stay"` for the stays of a readmitted patient.
#'
#' These are the rules of a valid state of the exact kernel of
#' [velquor_mcmc()], so a network that passes `check_start()` is one it runs
#' from; the default start passes them under every genetic model. Under
#' `"TD"` every importation moreover founds a group of its own: give
#' `genetic_model = "TD"` to check that too (as [velquor_mcmc()] does with
#' the exact kernel).
#'
#' @param data A [ward_data()] object.
#' @param start A starting network, see Details.
#' @param genetic_model `NULL` (no rule of a genetic model) or the genetic
#'   model of the run: `"IS"`, `"TD"` or `"none"`.
#' @return A data frame with columns `pid`, `coltime`, `source`, `group`, one
#'   row per patient in the order of `data$patients`.
#' @examples
#' default_start(ward_example$data)[1:5, ]
#' @export
default_start <- function(data) {
  pat <- data$patients
  pos <- unname(positive_patients(data))
  own <- native_pids(data)
  start_in_user_form(data, data.frame(pid = own,
                                      coltime = ifelse(pos, pat$adm, 0L),
                                      source = ifelse(pos, own, 0L),
                                      group = ifelse(pos, own, 0L)))
}

#' @rdname default_start
#' @export
check_start <- function(data, start, genetic_model = NULL) {
  if (!inherits(data, "ward_data") && inherits(start, "ward_data")) {
    deprecated_warning("check_start() takes the data first: call check_start(data, start)")
    swap <- data
    data <- start
    start <- swap
  }
  if (!inherits(data, "ward_data")) input_error("data must be a ward_data object")
  tab <- "start"
  if (!is.null(genetic_model)) {
    genetic_model <- data_option(genetic_model, "genetic_model", names(genetic_models))
  }
  require_columns(start, tab, c("pid", "coltime", "source", "group"))
  row <- patient_rows(data, check_ids(start$pid, tab, "pid"))
  unknown <- which(is.na(row))
  if (length(unknown) > 0) data_error(tab, "pid", unknown, "pid not in patients")
  dup <- which(duplicated(row))
  if (length(dup) > 0) data_error(tab, "pid", dup, "duplicated pid")
  absent <- setdiff(native_pids(data), row)
  if (length(absent) > 0) {
    data_abort(sprintf("start: no row for patient%s %s", if (length(absent) > 1) "s" else "",
                       paste(utils::head(patient_labels(data)[absent], 10), collapse = ", ")))
  }
  net <- data.frame(pid = row,
                    coltime = start_days(start$coltime, data),
                    source = start_patients(start$source, data, "source"),
                    group = start_patients(start$group, data, "group"))
  order_rows <- match(native_pids(data), row)
  net <- net[order_rows, ]
  check_network(net, data$patients, data$tests, rows = order_rows)
  if (identical(genetic_model, "TD")) {
    joined <- which(net$coltime > 0 & net$source == net$pid & net$group != net$pid)
    if (length(joined) > 0) {
      data_error(tab, "group", sort(order_rows[joined]),
                 "under the TD model every importation founds its own group")
    }
  }
  rownames(net) <- NULL
  start_in_user_form(data, net)
}

# A start in the sampler's numbering: patient rows and study days, 0 for
# none.  `start` has been through check_start().
native_start <- function(start, data) {
  data.frame(pid = native_pids(data),
             coltime = start_days(start$coltime, data),
             source = start_patients(start$source, data, "source"),
             group = start_patients(start$group, data, "group"))
}

start_in_user_form <- function(data, net) {
  keys <- if (is.null(data$patients$stay)) data$patients$pid else patient_labels(data)
  none_key <- if (is.numeric(keys)) 0L else NA
  patient <- function(x) {
    out <- keys[pmax(x, 1L)]
    out[x == 0L] <- none_key
    out
  }
  coltime <- user_days(data, net$coltime)
  if (!identical(data$origin, 1L) && !is.null(data$origin)) coltime[net$coltime == 0L] <- NA
  data.frame(pid = keys[net$pid], coltime = coltime,
             source = patient(net$source), group = patient(net$group))
}

# Study days of a start's coltime; NA (or 0 under the default numbering)
# for not colonised.
start_days <- function(x, data) {
  origin <- if (is.null(data$origin)) 1L else data$origin
  if (all(is.na(x))) return(integer(length(x)))
  none <- is.na(x)
  x[none] <- if (inherits(origin, "Date")) origin else 0L
  day <- study_days(x, "start", "coltime", origin)
  day[none] <- 0L
  day
}

# Patient rows of a start's source or group column; 0 for none.
start_patients <- function(x, data, column) {
  row <- patient_rows(data, x)
  none <- is.na(x) | (id_key(x) == "0" & is.na(row))
  bad <- which(!none & is.na(row))
  if (length(bad) > 0) data_error("start", column, bad, sprintf("%s is not a patient", column))
  row[none] <- 0L
  as.integer(row)
}

# The consistency rules of a network whose rows are in the order of the
# patients; `rows` maps each patient back to the user's row number.
check_network <- function(net, pat, tests, rows) {
  tab <- "start"
  fail <- function(column, bad, problem) data_error(tab, column, sort(rows[bad]), problem)
  for (column in c("coltime", "source", "group")) {
    bad <- which(net[[column]] < 0)
    if (length(bad) > 0) fail(column, bad, "negative value")
  }
  colonised <- net$coltime > 0
  imp <- colonised & net$source == net$pid
  acq <- colonised & !imp

  bad <- which(!colonised & (net$coltime != 0 | net$source != 0 | net$group != 0))
  if (length(bad) > 0) {
    fail("coltime", bad, "not colonised (coltime 0) needs source 0 and group 0")
  }
  bad <- which(colonised & (net$coltime < pat$adm | net$coltime > pat$dis))
  if (length(bad) > 0) fail("coltime", bad, "colonisation day outside the stay")
  bad <- which(imp & net$coltime != pat$adm)
  if (length(bad) > 0) fail("coltime", bad, "an importation is colonised on its admission day")

  src <- match(net$source, net$pid)
  bad <- which(acq & is.na(src))
  if (length(bad) > 0) fail("source", bad, "source is not a patient")
  # A source must be in the colonised population of the acquisition day.
  s <- src[acq]
  ok <- in_colonised_population(net$coltime[s], imp[s], pat$dis[s], net$coltime[acq])
  bad <- which(acq)[!ok]
  if (length(bad) > 0) fail("source", bad, "source not colonised on the ward on the colonisation day")

  bad <- which(acq & net$group != net$group[src])
  if (length(bad) > 0) fail("group", bad, "an acquisition takes the group of its source")
  founder <- match(net$group, net$pid)
  joins <- imp & net$group != net$pid
  f <- founder[joins]
  ok <- !is.na(f) & imp[f] & net$group[f] == net$pid[f] & pat$adm[f] < pat$adm[joins]
  bad <- which(joins)[!ok]
  if (length(bad) > 0) {
    fail("group", bad, "an importation founds its group or joins the group of an importation admitted before it")
  }

  day <- col(tests)
  uncovered <- which(rowSums(tests == 1L & (!colonised | day < net$coltime)) > 0)
  if (length(uncovered) > 0) {
    fail("coltime", uncovered, "positive result on a day the patient is not colonised")
  }
}
