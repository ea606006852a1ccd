# Every condition the package raises is built here, so that a caller can
# catch each kind by class and read its fields. Errors carry the class
# `velquor_error` and one more that names the kind:
#   velquor_input_error   an argument refused before anything runs
#   velquor_data_error    a study table or a starting network that is wrong
#   velquor_trace_error   a trace file (or the run's manifest) that cannot be
#                         written or read
#   velquor_memory_error  the run's working storage could not be had
#   velquor_check_error   the check mode found a state that breaks a rule
#   velquor_fit_error     a fit given where a study is wanted
# An interrupted run signals `velquor_interrupt`, which is not an error.
# Warnings with a class of their own: `velquor_convergence_warning`
# (convergence.R), `velquor_diagnostics_warning` (diagnostics.R) and
# `velquor_model_comparison_warning` (compare_models.R). An
# argument kept under its old name for one release warns with class
# `deprecatedWarning`.
# Conditions carry no call: the message says what is wrong.

velquor_error <- function(class, message, ...) {
  new_condition(c(class, "velquor_error", "error"), message, ...)
}

velquor_interrupt <- function(message, ...) {
  new_condition(c("velquor_interrupt", "interrupt"), message, ...)
}

new_condition <- function(class, message, ...) {
  structure(class = c(class, "condition"), list(message = message, call = NULL, ...))
}

# Raise an error of a kind; the message is pasted from `...` parts.
abort <- function(class, ...) stop(velquor_error(class, paste0(...)))

input_error <- function(...) abort("velquor_input_error", ...)
fit_abort <- function(...) abort(c("velquor_fit_error", "velquor_input_error"), ...)
data_abort <- function(...) abort("velquor_data_error", ...)
trace_abort <- function(...) abort("velquor_trace_error", ...)

# Warn that an argument's old name or place still works, for one release.
deprecated_warning <- function(message) {
  warning(structure(class = c("deprecatedWarning", "warning", "condition"),
                    list(message = message, call = NULL)))
}

# The condition of a native run that did not finish, from its outcome (see
# run_outcome()).
outcome_condition <- function(outcome) {
  msg <- outcome$message
  switch(outcome$kind,
    interrupted = velquor_interrupt(msg, iterations = outcome$iterations,
                                    trace = outcome$file, stepsd = outcome$stepsd),
    trace = velquor_error("velquor_trace_error", msg, trace = outcome$file,
                          reason = outcome$reason, iterations = outcome$iterations),
    memory = velquor_error("velquor_memory_error", msg),
    check = velquor_error("velquor_check_error", msg, iteration = outcome$check_iteration,
                          step = outcome$check_step, trace = outcome$file),
    velquor_error("velquor_input_error", msg))
}

# compare_models(): the Monte Carlo errors leave open which model the data
# favour.
model_comparison_warning <- function(message) {
  structure(class = c("velquor_model_comparison_warning", "warning", "condition"),
            list(message = message, call = NULL))
}
