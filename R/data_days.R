# Days arrive as whole numbers or as calendar dates (Date, date-time, or
# their text); the sampler counts whole study days from 1.  The origin is
# study day 1: the earliest admission for dates, day 1 itself for numbers,
# unless the user names another.  A date-time counts as the calendar day of
# the ward's time zone `tz`; without one, a date-time object counts in its
# own zone and a text as the date it shows, so a swab taken late in the
# evening stays on its day.

# How text days are read: the user's formats, tried in order before
# ISO 8601, and the ward's time zone (NULL: none given).
day_reading <- function(date_format = NULL, tz = NULL) {
  list(formats = date_format, tz = tz)
}

check_day_reading <- function(date_format, tz) {
  if (!is.null(date_format) &&
      (!is.character(date_format) || length(date_format) == 0 || anyNA(date_format) ||
       !all(grepl("%", date_format, fixed = TRUE)))) {
    input_error("date_format must be NULL or one or more formats of strptime(), such as \"%d/%m/%Y %H:%M\"")
  }
  if (!is.null(tz)) {
    if (!is.character(tz) || length(tz) != 1 || is.na(tz) || !nzchar(tz)) {
      input_error("tz must be NULL or one time zone name, such as \"Europe/London\"")
    }
    if (!tz %in% OlsonNames() && tz != "UTC") {
      input_error(sprintf("tz: unknown time zone \"%s\" (see OlsonNames())", tz))
    }
  }
  if (is.null(tz) && any(grepl("%z", date_format, fixed = TRUE))) {
    input_error("date_format with %z reads times with a UTC offset: give the ward's tz to count their days in")
  }
  day_reading(date_format, tz)
}

days_kind <- function(x, table, column) {
  # An empty column as read.csv() reads it.
  if (is.logical(x) && all(is.na(x))) return("missing")
  if (inherits(x, c("Date", "POSIXt")) || is.character(x) || is.factor(x)) return("date")
  if (is.numeric(x) && !is.object(x)) return("number")
  data_problem(table, column, NULL, sprintf(
    "must be whole days or dates (Date, date-time or their text), not %s", class(x)[1]),
    fatal = TRUE)
}

# Calendar days (Date) of dates, date-times or text; NA where a text is not
# a date of any format.
as_calendar_days <- function(x, reading = day_reading()) {
  if (inherits(x, "Date")) return(as.Date(floor(unclass(x)), origin = "1970-01-01"))
  if (is.factor(x)) x <- as.character(x)
  if (is.character(x)) return(text_days(x, reading))
  x <- as.POSIXct(x)
  zone <- reading$tz
  if (is.null(zone)) zone <- attr(x, "tzone")
  as.Date(x, tz = if (length(zone) == 0 || !nzchar(zone[1])) "" else zone[1])
}

text_days <- function(x, reading) {
  x <- trimws(x)
  day <- as.Date(rep(NA_real_, length(x)), origin = "1970-01-01")
  todo <- function() which(is.na(day) & !is.na(x) & nzchar(x))
  for (format in reading$formats) {
    at <- todo()
    if (length(at) == 0) break
    # The mark makes strptime() read the whole text, not a leading part.
    t <- strptime(paste0(x[at], "\001"), paste0(format, "\001"), tz = "UTC")
    day[at] <- if (grepl("%z", format, fixed = TRUE)) {
      as.Date(as.POSIXct(t), tz = reading$tz)
    } else as.Date(t)
  }
  at <- todo()
  if (length(at) > 0) day[at] <- iso_days(x[at], reading$tz)
  day
}

# ISO 8601 dates and date-times: 2023-05-08, 2023-05-08T23:13, with seconds,
# fractions and a UTC offset (Z, +02, +0200, +02:00).  A time with an offset
# counts in `tz` when one is given, else as the date it shows.
iso_days <- function(x, tz) {
  pattern <- paste0("^(\\d{4}-\\d{2}-\\d{2})",
                    "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?",
                    " ?(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$")
  parts <- regmatches(x, regexec(pattern, x, perl = TRUE))
  day <- as.Date(rep(NA_real_, length(x)), origin = "1970-01-01")
  hit <- which(lengths(parts) > 0)
  if (length(hit) == 0) return(day)
  p <- matrix(unlist(parts[hit]), ncol = 6, byrow = TRUE)
  date <- as.Date(p[, 2], format = "%Y-%m-%d")
  # No 30 February: the date must be the one written.
  ok <- !is.na(date) & format(date) == p[, 2]
  number <- function(col, none) ifelse(nzchar(p[, col]), suppressWarnings(as.integer(p[, col])), none)
  hour <- number(3, 0L)
  minute <- number(4, 0L)
  second <- number(5, 0L)
  ok <- ok & hour <= 23 & minute <= 59 & second <= 60
  zoned <- ok & nzchar(p[, 6]) & !is.null(tz)
  if (any(zoned)) {
    z <- p[zoned, 6]
    digits <- gsub("[^0-9]", "", z)
    offset <- ifelse(z == "Z", 0, ifelse(substr(z, 1, 1) == "-", -1, 1) *
      (as.numeric(substr(digits, 1, 2)) * 3600 +
         ifelse(nchar(digits) > 2, as.numeric(substr(digits, 3, 4)) * 60, 0)))
    instant <- as.POSIXct(date[zoned]) + hour[zoned] * 3600 + minute[zoned] * 60 +
      second[zoned] - offset
    date[zoned] <- as.Date(instant, tz = tz)
  }
  day[hit[ok]] <- date[ok]
  day
}

# The origin as a Date for dates and as a whole number for numbers.
resolve_origin <- function(origin, adm, kind, reading = day_reading()) {
  if (is.null(origin)) {
    if (kind != "date") return(1L)
    days <- as_calendar_days(adm, reading)
    return(if (all(is.na(days))) NULL else min(days, na.rm = TRUE))
  }
  if (length(origin) != 1 || is.na(origin)) {
    input_error("origin must be one day (a date for dates, a whole number for numbered days)")
  }
  if (kind == "date") {
    if (is.character(origin) || is.factor(origin)) {
      origin <- as_calendar_days(origin, reading)
    }
    if (!inherits(origin, c("Date", "POSIXt")) || is.na(origin)) {
      input_error("origin must be a date (Date, date-time or its text), as the days are dates")
    }
    return(as_calendar_days(origin, reading))
  }
  if (!is.numeric(origin) || is.object(origin) || !is.finite(origin) ||
      origin != round(origin) || abs(origin) > .Machine$integer.max) {
    input_error("origin must be a whole number, as the days are numbered")
  }
  as.integer(origin)
}

# Study days of a column in the kind of the origin, NA where a day is at
# fault; `ids` are the user's ids of the rows, for messages.
study_days <- function(x, table, column, origin, reading = day_reading(), ids = NULL,
                       allow_missing = FALSE, wanted = NULL) {
  kind <- days_kind(x, table, column)
  if (is.null(wanted)) wanted <- if (inherits(origin, "Date")) "date" else "number"
  if (kind == "missing") {
    if (!allow_missing) data_error(table, column, seq_along(x), "missing value", ids = ids)
    return(rep(NA_integer_, length(x)))
  }
  if (kind != wanted) {
    data_problem(table, column, NULL, sprintf(
      "%s, but the patients' days are %s", if (kind == "date") "dates" else "numbers",
      if (wanted == "date") "dates" else "numbers"), fatal = TRUE)
  }
  text <- is.character(x) || is.factor(x)
  blank <- is.na(x) | (text & !nzchar(trimws(as.character(x))))
  if (any(blank) && !allow_missing) {
    data_error(table, column, which(blank), "missing value", ids = ids[blank])
  }
  if (kind == "number") {
    x <- check_whole(x, table, column, allow_na = TRUE, ids = ids)
    return(x - origin + 1L)
  }
  day <- as_calendar_days(x, reading)
  unread <- which(is.na(day) & !blank)
  if (length(unread) > 0) {
    formats <- if (is.null(reading$formats)) "" else
      paste0(" or ", paste0("\"", reading$formats, "\"", collapse = ", "))
    data_error(table, column, unread,
               sprintf("not a date or date-time of ISO 8601%s", formats),
               ids = trimws(sprintf("%s \"%s\"", if (is.null(ids)) "" else ids[unread],
                                    as.character(x)[unread])),
               option = "date_format",
               hint = "date_format = gives the format of the dates, such as \"%d/%m/%Y %H:%M\"")
  }
  if (is.null(origin) || is.na(origin)) return(rep(NA_integer_, length(x)))
  as.integer(day - origin) + 1L
}

# What a day before study day 1 is called in messages.
early_day_problem <- function(origin) {
  if (identical(origin, 1L)) "not positive" else sprintf("before the origin (%s)", format(origin))
}

check_first_day <- function(day, table, column, origin, ids = NULL) {
  bad <- which(day < 1L)
  if (length(bad) > 0) {
    data_error(table, column, bad, early_day_problem(origin),
               ids = id_on_day(ids[bad], day[bad], origin), option = "origin",
               hint = if (inherits(origin, "Date")) "origin = names study day 1" else NULL)
  }
  day
}

# "MRN-00012 on 2023-05-08": ids with a study day in the user's form.
id_on_day <- function(ids, day, origin) {
  if (length(ids) == 0) return(NULL)
  shown <- user_days(list(origin = origin), day)
  paste(ids, "on", if (inherits(shown, "Date")) format(shown) else paste("day", shown))
}

# Study days back in the user's form: dates for dates, their own numbers
# for numbers.
user_days <- function(data, day) {
  origin <- if (is.null(data$origin)) 1L else data$origin
  origin + (as.integer(day) - 1L)
}
