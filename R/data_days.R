# Days arrive as whole numbers or as calendar dates (Date or date-time); the
# sampler counts whole study days from 1.  The origin is study day 1: the
# earliest admission for dates, day 1 itself for numbers, unless the user
# names another.  A date-time counts as the calendar day of its own time
# zone, so a swab taken late in the evening stays on its day.

days_kind <- function(x, table, column) {
  if (inherits(x, c("Date", "POSIXt"))) return("date")
  if (is.numeric(x) && !is.object(x)) return("number")
  stop(sprintf("%s, column '%s': must be whole days or dates (Date or date-time), not %s",
               table, column, class(x)[1]), call. = FALSE)
}

as_calendar_days <- function(x) {
  if (inherits(x, "Date")) return(as.Date(floor(unclass(x)), origin = "1970-01-01"))
  x <- as.POSIXct(x)
  zone <- attr(x, "tzone")
  as.Date(x, tz = if (length(zone) == 0 || !nzchar(zone[1])) "" else zone[1])
}

# The origin as a Date for dates and as a whole number for numbers.
resolve_origin <- function(origin, adm, kind) {
  if (is.null(origin)) {
    return(if (kind == "date") min(as_calendar_days(adm)) else 1L)
  }
  if (length(origin) != 1 || is.na(origin)) {
    stop("origin must be one day (a date for dates, a whole number for numbered days)",
         call. = FALSE)
  }
  if (kind == "date") {
    if (is.character(origin)) {
      origin <- tryCatch(as.Date(origin), error = function(e) NA)
    }
    if (!inherits(origin, c("Date", "POSIXt")) || is.na(origin)) {
      stop("origin must be a date (Date, date-time or \"YYYY-MM-DD\"), as the days are dates",
           call. = FALSE)
    }
    return(as_calendar_days(origin))
  }
  if (!is.numeric(origin) || is.object(origin) || origin != round(origin)) {
    stop("origin must be a whole number, as the days are numbered", call. = FALSE)
  }
  as.integer(origin)
}

# Study days of a column in the kind of the origin.
study_days <- function(x, table, column, origin) {
  kind <- days_kind(x, table, column)
  wanted <- if (inherits(origin, "Date")) "date" else "number"
  if (kind != wanted) {
    stop(sprintf("%s, column '%s': %s, but the patients' days are %s", table, column,
                 if (kind == "date") "dates" else "numbers",
                 if (wanted == "date") "dates" else "numbers"), call. = FALSE)
  }
  if (anyNA(x)) data_error(table, column, which(is.na(x)), "missing value")
  if (kind == "number") {
    x <- check_whole(x, table, column)
    return(x - origin + 1L)
  }
  as.integer(as_calendar_days(x) - origin) + 1L
}

# What a day before study day 1 is called in messages.
early_day_problem <- function(origin) {
  if (identical(origin, 1L)) "not positive" else sprintf("before the origin (%s)", format(origin))
}

check_first_day <- function(day, table, column, origin) {
  bad <- which(day < 1L)
  if (length(bad) > 0) data_error(table, column, bad, early_day_problem(origin))
  day
}

# Study days back in the user's form: dates for dates, their own numbers
# for numbers.
user_days <- function(data, day) {
  origin <- if (is.null(data$origin)) 1L else data$origin
  origin + (as.integer(day) - 1L)
}
