# The sampler's diagnostic lines under velquor_mcmc(). A ward can make the
# likelihood report the same line for every pair at every evaluation
# (millions of lines an iteration); a chain's part counts each distinct
# line instead of printing it, and the run reports each once, with its
# count: in fit$diagnostics and in one warning.

# A chain part's counts (the outcome's list(message, count)) as a data frame.
diagnostics_frame <- function(d) {
  data.frame(message = as.character(d$message), count = as.numeric(d$count),
             stringsAsFactors = FALSE)
}

# The counts of two parts of a chain, summed per message, in the order
# they first came.
sum_diagnostics <- function(before, after) {
  both <- rbind(if (!is.null(before)) before, if (!is.null(after)) after)
  if (is.null(both)) return(NULL)
  messages <- unique(both$message)
  data.frame(message = messages,
             count = as.numeric(vapply(messages, function(m) sum(both$count[both$message == m]),
                                       numeric(1), USE.NAMES = FALSE)),
             stringsAsFactors = FALSE)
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
  totals <- vapply(unique(table$message), function(m) sum(table$count[table$message == m]),
                   numeric(1))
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
