# The faults of a study's tables.  ward_data() checks everything it can and
# reports every fault it found at once: while it runs, each fault is noted
# in a log instead of stopping, and a fault after which a table cannot be
# read further stops only the checks that need that table.  Outside
# ward_data() (check_start(), say) the first fault stops.

intake <- new.env(parent = emptyenv())

# Notes one fault: the table and column, the user's rows, the ids (or
# values) they hold, what is wrong, and the option that handles it with a
# hint saying how.  `fatal` faults end the checks of the table.
data_problem <- function(table, column, rows, problem, ids = NULL, option = NA_character_,
                         hint = NULL, fatal = FALSE) {
  rows <- as.integer(rows)
  ids <- unique(as.character(ids))
  line <- problem_line(table, column, rows, problem, ids, hint)
  entry <- data.frame(table = table, column = if (is.null(column)) NA_character_ else column,
                      rows = I(list(rows)), ids = I(list(ids)), problem = problem,
                      option = option, stringsAsFactors = FALSE)
  log <- intake$log
  if (is.null(log)) {
    stop(velquor_error("velquor_data_error", line, problems = entry))
  }
  log$lines <- c(log$lines, line)
  log$entries[[length(log$entries) + 1L]] <- entry
  if (fatal) stop(new_condition("velquor_table_unreadable", line))
  invisible(NULL)
}

# The kept form of data_error(): one fault of some rows of a column.
data_error <- function(table, column, rows, problem, hint = NULL, ids = NULL,
                       option = NA_character_) {
  data_problem(table, column, rows, problem, ids = ids, option = option, hint = hint)
}

problem_line <- function(table, column, rows, problem, ids, hint) {
  where <- if (is.null(column)) table else sprintf("%s, column '%s'", table, column)
  shown <- if (length(ids) > 0) paste0(": ", format_ids(ids)) else ""
  at <- if (length(rows) > 0) sprintf(" (%s)", format_rows(rows)) else ""
  paste0(where, ": ", problem, shown, at, if (is.null(hint)) "" else paste0("; ", hint))
}

format_rows <- function(rows) {
  rows <- sort(unique(rows))
  shown <- utils::head(rows, 10)
  more <- if (length(rows) > 10) sprintf(", ... %d rows in all", length(rows)) else ""
  sprintf("row%s %s%s", if (length(rows) > 1) "s" else "",
          paste(shown, collapse = ", "), more)
}

format_ids <- function(ids, n = 5) {
  more <- if (length(ids) > n) sprintf(", ... %d in all", length(ids)) else ""
  paste0(paste(utils::head(ids, n), collapse = ", "), more)
}

# Runs the checks of `expr` with a fresh log; gives the log.
with_problem_log <- function(expr) {
  log <- new.env(parent = emptyenv())
  log$lines <- character()
  log$entries <- list()
  old <- intake$log
  intake$log <- log
  on.exit(intake$log <- old)
  log$value <- expr
  log
}

# One group of checks.  A table that cannot be read further ends it; so does
# a base R error once faults are noted, as their consequence: the faults
# already noted are what the user has to mend.
check_stage <- function(expr) {
  tryCatch(expr,
    velquor_table_unreadable = function(e) NULL,
    error = function(e) {
      if (inherits(e, "velquor_error")) stop(e)
      if (length(intake$log$lines) > 0) return(NULL)
      stop(velquor_error("velquor_data_error",
                         paste0("the data could not be read: ", conditionMessage(e))))
    })
}

# The table of faults: table, column, rows, ids, problem, option.
problem_table <- function(log) {
  out <- if (length(log$entries) == 0) {
    data.frame(table = character(), column = character(), rows = I(list()),
               ids = I(list()), problem = character(), option = character(),
               stringsAsFactors = FALSE)
  } else do.call(rbind, log$entries)
  rownames(out) <- NULL
  class(out) <- c("velquor_problems", "data.frame")
  out
}

#' @export
print.velquor_problems <- function(x, ...) {
  if (!all(c("rows", "ids") %in% names(x))) return(NextMethod())
  if (nrow(x) == 0) {
    cat("No problems in the data\n")
    return(invisible(x))
  }
  shown <- as.data.frame(unclass(x)[setdiff(names(x), c("rows", "ids"))],
                         stringsAsFactors = FALSE)
  shown$rows <- vapply(x$rows, function(r) if (length(r) == 0) "" else
    sub("^rows? ", "", format_rows(r)), "")
  shown$ids <- vapply(x$ids, function(i) format_ids(i, 3), "")
  print(shown[intersect(c("table", "column", "rows", "ids", "problem", "option"), names(shown))],
        right = FALSE, row.names = FALSE)
  invisible(x)
}

# One error for all the faults, carrying their table as `problems`.
problems_error <- function(log) {
  lines <- log$lines
  msg <- if (length(lines) == 1) lines else {
    shown <- utils::head(lines, 20)
    paste0(sprintf("ward_data(): %d problems in the data\n", length(lines)),
           paste0("- ", shown, collapse = "\n"),
           if (length(lines) > 20) sprintf(
             "\n- ... %d more; check = \"report\" gives the table of them all",
             length(lines) - 20) else "")
  }
  stop(velquor_error("velquor_data_error", msg, problems = problem_table(log)))
}
