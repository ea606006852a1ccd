#' Run the sampler on vectors (low-level entry)
#'
#' One call is one complete run of the Markov chain Monte Carlo sampler: it
#' sets up the starting network, prints a short start-up report, then runs
#' `n_iter` iterations and writes one line per iteration to the trace file
#' `paste0(out_prefix, "WGS_mcmc", run_id, ".txt")`. Each line holds, tab
#' separated, the parameters `p`, `z`, `beta`, `gamma`, `gamma_G`, `tpar`,
#' the numbers of importations, acquisitions and groups, the log-likelihood,
#' then the source and the group of every patient.
#'
#' The native sampler trusts the lengths of its vectors, so every argument is
#' checked here first (type, length, missing values, whole and finite
#' numbers) and an error names the argument at fault. The sampler itself
#' refuses days outside the study, discharges before admission and a
#' `print_exp` whose console periods do not fit. All these refusals come
#' before anything is printed or drawn. Values that are well formed but make
#' no sense to the model (a source that names no patient, a duplicated pid,
#' a huge distance) are run as given: the sampler prints a diagnostic line
#' and goes on. Random numbers come from R's generator: [set.seed()] makes a
#' run reproducible.
#'
#' This is the reference kernel, kept draw for draw; its intervals are not
#' calibrated: in simulation-based calibration on 300 wards per genetic model
#' its 95\% intervals covered the true transmission rate `beta` in 43\% of TD
#' and 59\% of IS wards (those of [network_mcmc_exact()] in 96\% and 93\%).
#'
#' @section Interrupts and errors:
#' A run can be interrupted (Ctrl-C, or a time limit set with
#' [setTimeLimit()]) between two iterations. The trace file then holds one
#' whole line per finished iteration, R's random-number state is written
#' back, and the call signals a condition of class
#' `c("velquor_interrupt", "interrupt", "condition")` with fields
#' `iterations` (the number of lines written), `trace` (the file) and
#' `stepsd` (the step sizes as tuned when the run stopped). It is
#' not an error, so [try()] lets it through; catch it with
#' `tryCatch(..., velquor_interrupt = function(cond) ...)`.
#'
#' Errors carry the class `velquor_error` and one more: `velquor_input_error`
#' for an argument refused before the run starts; `velquor_trace_error`,
#' with fields `trace` (the file), `reason` (the system's) and `iterations`
#' (the lines written), when the trace file could not be opened, written or
#' closed (a full disk, a file-size limit), the message naming the file and
#' the system's reason, and the lines written before the failure staying in
#' the file; `velquor_memory_error` when the run's working storage could not
#' be had. The message is whole however long the path: the condition is
#' built from the run's outcome, which the routine hands to R as data.
#'
#' @param num_patients Number of patients.
#' @param pid,adm,dis Patient ids (positive), admission and discharge days
#'   (1 to `studyspan`), one per patient.
#' @param coltime,source,group The starting network, one per patient: the
#'   colonisation day (0 = not colonised), the pid of the source (the own pid
#'   for an importation, 0 for none) and the group (the pid of the
#'   importation that founded it; 0 for none).
#' @param results Screening results: one row of `studyspan` + 1 values per
#'   patient, the patient's pid followed by the result of every study day (1
#'   positive, 0 negative, -1 none). Either a vector holding the rows one
#'   after another, or a matrix with `num_patients` rows and `studyspan` + 1
#'   columns. Rows are found by pid, in any order.
#' @param genmodel Genetic model: 1 IS, 2 TD, anything else no genetic term.
#' @param num_sequences Number of sequences.
#' @param seq_pid The pid of the patient each sequence was taken from.
#' @param distance Pairwise genetic distances between sequences: a vector
#'   holding the rows of the matrix one after another, or a
#'   `num_sequences` x `num_sequences` matrix.
#' @param n_iter Number of iterations (none when 0 or less: the trace file
#'   is then created empty).
#' @param n_aug Augmentation steps per iteration.
#' @param studyspan Number of study days.
#' @param stepsd Proposal standard deviations of `beta`, `gamma`, `gamma_G`
#'   and `tpar`, tuned every 1000 iterations.
#' @param prior Eight prior hyperparameters: the two Beta shapes of `p`, the
#'   two Beta shapes of `z`, then the means of the exponential priors of
#'   `beta`, `gamma`, `gamma_G` and `tpar`.
#' @param run_id Run number, part of the trace file name.
#' @param out_prefix Path prefix of the trace file, a single string (a folder
#'   needs its trailing slash).
#' @param print_exp Console periods: a dot every `10^print_exp` iterations
#'   and a report every `10^(print_exp + 1)`, both truncated to whole numbers.
#' @param augmode Augmentation: 0 or less none, 1 moves of existing
#'   colonisations, 2 or more also additions and removals.
#' @return Invisibly, a list with `trace`, the path of the trace file, and
#'   `stepsd`, the step sizes as tuned by the run.
#' @examples
#' args <- velquor_example(n_iter = 20, print_exp = 1,
#'                         out_prefix = file.path(tempdir(), ""))
#' run <- do.call(network_mcmc, args)
#' trace <- utils::read.delim(run$trace, header = FALSE)
#' dim(trace)
#' run$stepsd
#' @export
network_mcmc <- function(num_patients, pid, adm, dis, coltime, source, group,
                         results, genmodel, num_sequences, seq_pid, distance,
                         n_iter, n_aug, studyspan, stepsd, prior, run_id,
                         out_prefix, print_exp, augmode) {
  call_sampler(C_network_mcmc, environment())
}

#' Run the sampler with the exact augmentation kernel (low-level entry)
#'
#' The same run as [network_mcmc()], with the same arguments, start-up
#' report and trace file; the augmentation steps differ, and the rates are
#' updated as `sampler` says (by default by slice sampling, see
#' [velquor_sampler()]). The reference kernel of [network_mcmc()] is the model's
#' established sampler, kept draw for draw; the exact kernel samples the
#' posterior of the same model: each of its augmentation steps is reversible
#' with respect to it. With `augmode` 2 it adds and removes colonisations
#' under every genetic model, IS included. Group labels are part of the
#' state, and the exact kernel gives them the law of the model's group draw:
#' an importation that joins a group has the chance that a uniformly chosen
#' earlier importation carries that group (without a genetic term, the
#' proposals' own group draw); otherwise labellings would weigh more the more
#' groups there are to join, and the chain would make every patient an
#' importation. Under IS the group term also gives a factor `tpar` to every
#' importation with no earlier importation, which founds its own group with
#' certainty; the exact kernel's target takes that factor away again. The
#' trace's log-likelihood leaves both out. Its priors of the rates are the
#' exponential priors restricted to their support (see [velquor_prior()]):
#' no draw of `gamma` or `gamma_G` leaves (0, 1), nor of `tpar` (0, 1)
#' under IS, nor of `gamma * tpar` (0, 1) under TD.
#'
#' The exact kernel runs only from a valid starting network: importations
#' colonised on their admission day, in groups named after the importation
#' of the group admitted first (strictly first); acquisitions colonised
#' between admission and their first positive result, from a patient
#' colonised earlier (or imported that day) and still on the ward, in their
#' source's group; everybody else with coltime, source and group 0. A start
#' that breaks a rule is refused, naming the first patient that breaks it.
#' The default start of [velquor_mcmc()], every patient with a positive
#' result an importation founding its own group, is valid.
#'
#' @inheritParams network_mcmc
#' @param sampler How the rates are updated: a [velquor_sampler()]. With
#'   `velquor_sampler("walk")` the step sizes `stepsd` are used and tuned as
#'   in [network_mcmc()]; otherwise they are handed back unchanged.
#' @return As [network_mcmc()].
#' @examples
#' args <- velquor_example(n_iter = 20, print_exp = 1, genmodel = 2,
#'                         augmode = 2, out_prefix = file.path(tempdir(), "x"))
#' run <- do.call(network_mcmc_exact, args)
#' @export
network_mcmc_exact <- function(num_patients, pid, adm, dis, coltime, source,
                               group, results, genmodel, num_sequences,
                               seq_pid, distance, n_iter, n_aug, studyspan,
                               stepsd, prior, run_id, out_prefix, print_exp,
                               augmode, sampler = velquor_sampler()) {
  settings <- sampler_vector(sampler)
  out <- call_sampler(C_network_mcmc_exact, environment(), extra = list(sampler = settings))
  out$extra <- NULL
  invisible(out)
}

# The trace file of a path prefix and a run number, named by the library.
trace_file_name <- function(out_prefix, run_id) {
  .Call(C_velquor_trace_name, enc2native(as.character(out_prefix)), as.integer(run_id))
}

# The days file that a chain's part writes beside its trace.
days_file_name <- function(out_prefix, run_id) {
  .Call(C_velquor_days_name, enc2native(as.character(out_prefix)), as.integer(run_id))
}

# Checks the 21 arguments (the variables of the entry's frame `env`, read
# in the order of the checks) and runs one of the native entry points on them,
# with the `extra` arguments of an entry that takes more (checked by its
# caller); their values after the run come back as `extra`. A run stopped
# by an interrupt is signalled, or with `interrupt_value` its condition is
# the value.
call_sampler <- function(routine, env, extra = list(), interrupt_value = FALSE) {
  arg <- function(name) get(name, envir = env, inherits = FALSE)
  num_patients <- arg_count(arg("num_patients"), "num_patients")
  num_sequences <- arg_count(arg("num_sequences"), "num_sequences")
  studyspan <- arg_count(arg("studyspan"), "studyspan")
  n <- num_patients
  by_patient <- sprintf("`num_patients` (%d)", n)
  # Products of sizes as doubles: they may exceed the integer range.
  row_len <- as.double(studyspan) + 1
  s <- as.double(num_sequences)

  args <- list(
    num_patients = num_patients,
    pid = arg_int(arg("pid"), "pid", n, by_patient),
    adm = arg_int(arg("adm"), "adm", n, by_patient),
    dis = arg_int(arg("dis"), "dis", n, by_patient),
    coltime = arg_int(arg("coltime"), "coltime", n, by_patient),
    source = arg_int(arg("source"), "source", n, by_patient),
    group = arg_int(arg("group"), "group", n, by_patient),
    results = arg_int(rows_in_order(arg("results"), "results", n, row_len,
                                    "`num_patients`", "`studyspan` + 1"),
                      "results", n * row_len,
                      sprintf("`num_patients` x (`studyspan` + 1) (%s)",
                              format_count(n * row_len))),
    genmodel = arg_int(arg("genmodel"), "genmodel"),
    num_sequences = num_sequences,
    seq_pid = arg_int(arg("seq_pid"), "seq_pid", s,
                      sprintf("`num_sequences` (%d)", num_sequences)),
    distance = arg_int(rows_in_order(arg("distance"), "distance", s, s,
                                     "`num_sequences`", "`num_sequences`"),
                       "distance", s * s,
                       sprintf("`num_sequences` squared (%s)", format_count(s * s))),
    n_iter = arg_int(arg("n_iter"), "n_iter"),
    n_aug = arg_int(arg("n_aug"), "n_aug"),
    studyspan = studyspan,
    stepsd = arg_double(arg("stepsd"), "stepsd", 4),
    prior = arg_double(arg("prior"), "prior", 8),
    run_id = arg_int(arg("run_id"), "run_id"),
    out_prefix = arg_string(arg("out_prefix"), "out_prefix"),
    print_exp = arg_double(arg("print_exp"), "print_exp"),
    augmode = arg_int(arg("augmode"), "augmode")
  )

  # The routine reports a refusal, a failure or an interrupt as one error,
  # raised once it has released everything, and keeps how the run ended as
  # data; the classed condition is built from that data here, and signalled
  # from this frame rather than from inside .C.
  run_outcome(clear = TRUE)
  out <- tryCatch(do.call(.C, c(list(routine), args, extra)), error = identity)
  outcome <- run_outcome()
  if (inherits(out, "error")) {
    # An error before the routine ran (R's own checks) left no outcome.
    if (identical(outcome$kind, "none")) {
      input_error("velquor: the sampler could not be called: ", conditionMessage(out))
    }
    cond <- outcome_condition(outcome)
    if (interrupt_value && inherits(cond, "velquor_interrupt")) return(cond)
    stop(cond)
  }
  result <- list(trace = outcome$file, stepsd = out$stepsd)
  if (length(extra) > 0) {
    result$extra <- c(out[c("coltime", "source", "group")], out[names(extra)])
    result$diagnostics <- diagnostics_frame(outcome$diagnostics)
  }
  invisible(result)
}

# How the last native run ended: a list with `kind` ("finished", "input",
# "memory", "trace", "interrupted", "check", or "none" before any run),
# `message`, `file` (the trace file), `reason` (the system's, for a trace
# failure), `iterations` (whole lines written), `stepsd` (as tuned, once the
# run started; otherwise NULL), `check_iteration`, `check_step` and
# `diagnostics` (a chain part's counted lines: list(message, count)).
run_outcome <- function(clear = FALSE) .Call(C_velquor_run_outcome, clear)

format_count <- function(x) format(x, scientific = FALSE)

# Argument checks of network_mcmc().  Each returns the value in the storage
# mode the routine expects, or stops with a message naming the argument.

arg_fail <- function(name, ...) input_error("`", name, "` ", ...)

arg_length <- function(x, name, len, len_text) {
  if (length(x) != len) {
    arg_fail(name, "must have length ", len_text, ", not ", length(x), ".")
  }
}

describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.data.frame(x)) return("a data frame")
  if (is.list(x)) return("a list")
  paste0(if (is.matrix(x)) "a matrix of type " else "a vector of type ", typeof(x))
}

first_bad <- function(name, bad, x, what) {
  i <- which(bad)[1]
  arg_fail(name, "must ", what, " (element ", i, " is ", format(x[i]), ").")
}

arg_int <- function(x, name, len = 1, len_text = "1") {
  if (!is.numeric(x)) {
    arg_fail(name, "must be numeric, not ", describe_value(x), ".")
  }
  arg_length(x, name, len, len_text)
  if (anyNA(x)) first_bad(name, is.na(x), x, "not contain missing values")
  if (is.double(x)) {
    if (any(abs(x) > .Machine$integer.max)) {
      first_bad(name, abs(x) > .Machine$integer.max, x, "hold 32-bit integers")
    }
    if (any(x != trunc(x))) first_bad(name, x != trunc(x), x, "hold whole numbers")
  }
  as.integer(x)
}

arg_count <- function(x, name) {
  x <- arg_int(x, name)
  if (x < 0) arg_fail(name, "must be 0 or more, not ", x, ".")
  x
}

arg_double <- function(x, name, len = 1) {
  if (!is.numeric(x)) {
    arg_fail(name, "must be numeric, not ", describe_value(x), ".")
  }
  arg_length(x, name, len, format(len))
  if (anyNA(x)) first_bad(name, is.na(x), x, "not contain missing values")
  if (!all(is.finite(x))) first_bad(name, !is.finite(x), x, "hold finite numbers")
  as.double(x)
}

arg_string <- function(x, name) {
  if (!is.character(x) || length(x) != 1 || is.na(x)) {
    arg_fail(name, "must be a single string, not ",
             if (is.character(x) && length(x) == 1) "NA" else describe_value(x),
             if (is.character(x) && length(x) != 1) paste0(" of length ", length(x)),
             ".")
  }
  enc2native(x)
}

# One of `choices`, as match.arg() takes it (the whole vector for the
# first, a unique abbreviation), with a classed error naming the argument.
arg_choice <- function(x, choices, name) {
  if (identical(x, choices)) return(choices[1])
  i <- if (is.character(x) && length(x) == 1 && !is.na(x) && nzchar(x)) pmatch(x, choices) else NA
  if (is.na(i)) {
    input_error(sprintf("%s must be one of %s, not %s", name,
                        paste0("\"", choices, "\"", collapse = ", "),
                        if (is.character(x) && length(x) == 1) paste0("\"", x, "\"")
                        else describe_arg(x)))
  }
  choices[i]
}

# The routine reads matrices row after row; R stores them column by column.
rows_in_order <- function(x, name, nrow, ncol, nrow_text, ncol_text) {
  if (!is.matrix(x)) return(x)
  if (length(dim(x)) != 2 || any(dim(x) != c(nrow, ncol))) {
    arg_fail(name, "must be a matrix with ", nrow_text, " (", format_count(nrow),
             ") rows and ", ncol_text, " (", format_count(ncol), ") columns, not ",
             nrow(x), " x ", ncol(x), ".")
  }
  as.vector(t(x))
}
