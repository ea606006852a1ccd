#' velquor: who colonised whom on a hospital ward
#'
#' Samples the transmission network of a colonising organism among the
#' patients of a ward (every patient's colonisation day, source and group)
#' together with the model's parameters, from admission and discharge days,
#' daily screening results and pairwise genetic distances between isolates.
#' The sampler is written in C++; [network_mcmc()] is its low-level entry and
#' [velquor_example()] supplies a small bundled ward to try it on.
#'
#' @keywords internal
"_PACKAGE"

#' @useDynLib velquor, .registration = TRUE, .fixes = "C_"
NULL
