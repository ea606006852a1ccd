#' A simulated ward study
#'
#' One study drawn by [simulate_ward()] under the IS genetic model: 150
#' patients over 120 days, screened on admission and every third day, 40 of
#' them sequenced. It holds the data the sampler sees and the network that
#' generated them, so a run on it can be compared with the truth. Made by
#' `data-raw/ward_example.R` in the package sources.
#'
#' @format A `velquor_sim` object, a list with
#' \describe{
#'   \item{data}{the [ward_data()] object: patients, screening results,
#'     sequences and distances;}
#'   \item{truth}{the true network: `pid`, `adm`, `dis`, `coltime`, `source`,
#'     `group`, `imported`;}
#'   \item{params}{the true parameters `p` = 0.1, `z` = 0.8, `beta` = 0.015,
#'     `gamma` = 0.1, `gamma_G` = 0.01, `tpar` = 0.5;}
#'   \item{genetic_model}{`"IS"`.}
#' }
#' @examples
#' ward_example
#' head(ward_example$truth)
"ward_example"
