# Convergence as users of Stan and posterior judge it: every R-hat at most
# 1.01, bulk and tail effective sample sizes at least 100 per chain.
rhat_limit <- 1.01
ess_per_chain <- 100

# The quantities of a summary that fail a check, as text with their values
# (named by the same text without them), or NULL.
convergence_problems <- function(s, chains) {
  need <- ess_per_chain * chains
  fails <- function(values, bad, what) {
    hit <- which(!is.na(values) & bad(values))
    if (length(hit) == 0) return(NULL)
    stats::setNames(sprintf("%s: %s", what, paste(sprintf("%s (%s)", s$variable[hit],
                                                          format_check_value(values[hit])),
                                                  collapse = ", ")),
                    sprintf("%s: %s", what, paste(s$variable[hit], collapse = ", ")))
  }
  c(fails(s$rhat, function(v) v > rhat_limit, sprintf("R-hat above %.2f", rhat_limit)),
    fails(s$ess_bulk, function(v) v < need,
          sprintf("bulk ESS below %d per chain (%d in all)", ess_per_chain, need)),
    fails(s$ess_tail, function(v) v < need,
          sprintf("tail ESS below %d per chain (%d in all)", ess_per_chain, need)))
}

format_check_value <- function(v) ifelse(v < 10, sprintf("%.2f", v), sprintf("%.0f", v))

convergence_warning <- function(problems) {
  text <- paste0(
    "the chains have not converged: ", paste(problems, collapse = "; "), ". ",
    "Summaries and answers of this fit are not to be trusted yet: run longer chains ",
    "(continue_mcmc(fit, iter) adds iter iterations to these, or start again with a larger iter) ",
    "or more of them, and look at plot(fit) for chains that disagree or drift.")
  structure(class = c("velquor_convergence_warning", "warning", "condition"),
            list(message = text, call = NULL, problems = problems))
}
