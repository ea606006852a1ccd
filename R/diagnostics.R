# The sampler's diagnostic lines under velquor_mcmc(). A ward can make the
# likelihood report the same line for every pair at every evaluation
# (millions of lines an iteration); a chain's part counts each distinct
# line instead of printing it, and the run reports each once, with its
# count: in fit$diagnostics and in one warning.

# Counts summed per message, in the order the messages first came.
count_by_message <- function(message, count) {
  if (length(message) == 0) {
    return(data.frame(message = character(), count = numeric(), stringsAsFactors = FALSE))
  }
  totals <- rowsum(as.numeric(count), as.character(message), reorder = FALSE)
  data.frame(message = rownames(totals), count = as.numeric(totals), stringsAsFactors = FALSE)
}

# A chain part's counts (the outcome's list(message, count)) as a data frame.
diagnostics_frame <- function(d) count_by_message(d$message, d$count)

# The counts of two parts of a chain, summed per message.
sum_diagnostics <- function(before, after) {
  both <- rbind(if (!is.null(before)) before, if (!is.null(after)) after)
  if (is.null(both)) return(NULL)
  count_by_message(both$message, both$count)
}

# The fit with `diagnostics`, its chains' counts as one data frame (chain,
# message, count), and one warning naming them when there are any.
with_diagnostics <- function(fit) {
  rows <- lapply(seq_along(fit$chains), function(k) {
    d <- fit$chains[[k]]$diagnostics
    if (is.null(d) || nrow(d) == 0) return(NULL)
    data.frame(chain = rep(k, nrow(d)), message = d$message, count = d$count,
               stringsAsFactors = FALSE)
  })
  table <- do.call(rbind, rows)
  if (is.null(table)) {
    table <- data.frame(chain = integer(), message = character(), count = numeric(),
                        stringsAsFactors = FALSE)
  }
  rownames(table) <- NULL
  fit$diagnostics <- table
  if (nrow(table) > 0) warning(diagnostics_warning(table))
  fit
}

diagnostics_warning <- function(table) {
  by_message <- count_by_message(table$message, table$count)
  totals <- stats::setNames(by_message$count, by_message$message)
  shown <- utils::head(totals, 5)
  listed <- paste(sprintf("\"%s\" (%s time%s)", names(shown),
                          format(shown, big.mark = ",", scientific = FALSE, trim = TRUE),
                          ifelse(shown == 1, "", "s")), collapse = "; ")
  more <- length(totals) - length(shown)
  text <- paste0("the sampler reported ", length(totals), " distinct diagnostic line",
                 if (length(totals) == 1) "" else "s", ": ", listed,
                 if (more > 0) sprintf("; and %d more", more),
                 ". Each chain's counts are in fit$diagnostics.")
  structure(class = c("velquor_diagnostics_warning", "warning", "condition"),
            list(message = text, call = NULL, diagnostics = table))
}
