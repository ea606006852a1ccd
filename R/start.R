#' Starting network of a run
#'
#' `default_start()` gives the network a run starts from when none is given:
#' every patient with a positive result is an importation, colonised on
#' admission and founding a group of its own; every other patient is not
#' colonised. `check_start()` checks a network given by the user against the
#' data and returns it in the order of the patients.
#'
#' A network is a data frame with one row per patient and integer columns
#' `pid`, `coltime` (colonisation day, 0 when not colonised), `source` (the
#' pid of the source, the own pid for an importation, 0 when not colonised)
#' and `group` (the pid of the importation that founded the group, 0 when not
#' colonised).
#'
#' @param data A [ward_data()] object.
#' @param start A starting network, see Details.
#' @return A data frame with columns `pid`, `coltime`, `source`, `group`, one
#'   row per patient in the order of `data$patients`.
#' @examples
#' default_start(ward_example$data)[1:5, ]
#' @export
default_start <- function(data) {
  pat <- data$patients
  pos <- unname(positive_patients(data))
  data.frame(pid = pat$pid,
             coltime = ifelse(pos, pat$adm, 0L),
             source = ifelse(pos, pat$pid, 0L),
             group = ifelse(pos, pat$pid, 0L))
}

#' @rdname default_start
#' @export
check_start <- function(start, data) {
  tab <- "start"
  require_columns(start, tab, c("pid", "coltime", "source", "group"))
  pat <- data$patients
  pid <- check_whole(start$pid, tab, "pid")
  unknown <- which(!(pid %in% pat$pid))
  if (length(unknown) > 0) data_error(tab, "pid", unknown, "pid not in patients")
  dup <- which(duplicated(pid))
  if (length(dup) > 0) data_error(tab, "pid", dup, "duplicated pid")
  absent <- setdiff(pat$pid, pid)
  if (length(absent) > 0) {
    data_abort(sprintf("start: no row for patient%s %s", if (length(absent) > 1) "s" else "",
                       paste(utils::head(absent, 10), collapse = ", ")))
  }
  net <- data.frame(pid = pid,
                    coltime = check_whole(start$coltime, tab, "coltime"),
                    source = check_whole(start$source, tab, "source"),
                    group = check_whole(start$group, tab, "group"))
  order_rows <- match(pat$pid, pid)
  net <- net[order_rows, ]
  check_network(net, pat, data$tests, rows = order_rows)
  rownames(net) <- NULL
  net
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
