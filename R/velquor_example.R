#' The bundled example ward, ready for network_mcmc()
#'
#' Reads the small example shipped in the package's `extdata` folder (30
#' patients over 60 days, 83 screens of which 17 are positive, 10 sequences)
#' and returns it as the 21 arguments of [network_mcmc()], with run settings
#' that suit a short demonstration. The start has every patient with a
#' positive screen as an importation colonised on admission and founding its
#' own group, and every other patient uncolonised.
#'
#' The files are plain CSV: `patients.csv` (pid, adm, dis and the starting
#' coltime, source and group), `screens.csv` (pid, day, result: 1 positive,
#' 0 negative; days without a row have no result), `sequences.csv` (the pid
#' each sequence was taken from) and `distance.csv` (the matrix of pairwise
#' genetic distances, no header).
#'
#' @param ... Named arguments of [network_mcmc()] that replace the defaults,
#'   for example `n_iter = 100` or `out_prefix = "out/"`.
#' @return A named list of the 21 arguments of [network_mcmc()], in order.
#'   The defaults are `genmodel = 1` (IS model), `n_iter = 2000`,
#'   `n_aug = 10`, `augmode = 1`, `print_exp = 2`, `run_id = 1` and
#'   `out_prefix` the session's temporary folder.
#' @examples
#' args <- velquor_example(n_iter = 10)
#' str(args[c("num_patients", "studyspan", "num_sequences")])
#' @export
velquor_example <- function(...) {
  args <- example_args()
  overrides <- list(...)
  unknown <- setdiff(names(overrides), names(args))
  if (length(overrides) > 0 &&
      (is.null(names(overrides)) || any(names(overrides) == "") ||
       length(unknown) > 0)) {
    input_error("Every argument of `velquor_example()` must be named after an ",
                "argument of `network_mcmc()`",
                if (length(unknown) > 0) paste0("; unknown: ", paste0("`", unknown, "`", collapse = ", ")),
                ".")
  }
  args[names(overrides)] <- overrides
  args
}

example_args <- function() {
  read <- function(file, ...) {
    utils::read.csv(system.file("extdata", file, package = "velquor", mustWork = TRUE), ...)
  }
  patients <- read("patients.csv")
  screens <- read("screens.csv")
  sequences <- read("sequences.csv")
  distance <- as.matrix(read("distance.csv", header = FALSE))
  dimnames(distance) <- NULL
  span <- 60L
  n <- nrow(patients)

  # One row per patient: its pid, then the result of every study day
  # (-1 where it was not screened).
  results <- matrix(-1L, n, span + 1L)
  results[, 1] <- patients$pid
  row <- match(screens$pid, patients$pid)
  results[cbind(row, screens$day + 1L)] <- screens$result

  list(
    num_patients = n,
    pid = patients$pid,
    adm = patients$adm,
    dis = patients$dis,
    coltime = patients$coltime,
    source = patients$source,
    group = patients$group,
    results = results,
    genmodel = 1L,
    num_sequences = nrow(sequences),
    seq_pid = sequences$pid,
    distance = distance,
    n_iter = 2000L,
    n_aug = 10L,
    studyspan = span,
    stepsd = c(0.002, 0.05, 0.02, 0.1),
    prior = c(1, 1, 1, 1, 1, 1, 1, 1),
    run_id = 1L,
    out_prefix = file.path(tempdir(), ""),
    print_exp = 2,
    augmode = 1L
  )
}
