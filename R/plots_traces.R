#' Trace and density plots of a fit
#'
#' `plot_traces()` draws, for each variable, the kept iterations of every
#' chain (one colour per chain, named in the legend) beside the posterior
#' density of each chain. Densities stay within the variable's support: `p`,
#' `z`, `gamma` and `gamma_G` in \[0, 1\], `tpar` in \[0, 1\] under the IS
#' model and at least 0 under TD, `beta` at least 0 (a kernel density
#' reflected at each bound, so that no mass spills past it); the counts
#' (`n_imports`, `n_acq`, `n_groups`) are whole numbers, shown as the share of
#' iterations at each value. `plot()` of a fit prints this plot.
#'
#' `trace_data()` and `density_data()` are the data frames drawn.
#'
#' @inheritParams fit-methods
#' @param fit A [velquor_mcmc()] fit.
#' @return `plot_traces()`: a ggplot object. `trace_data()`: a data frame
#'   with columns `chain` (factor), `iteration`, `variable` (factor) and
#'   `value`. `density_data()`: a data frame with columns `chain`,
#'   `variable`, `value` and `density`.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' plot_traces(fit, pars = c("p", "beta", "n_acq"))
#' head(density_data(fit, pars = "tpar"))
#' @name trace-plots
NULL

#' @rdname trace-plots
#' @export
trace_data <- function(fit, pars = NULL, burnin = NULL, thin = NULL) {
  pars <- plot_pars(fit, pars)
  chains <- kept_draws(fit, burnin, thin)
  rows <- lapply(seq_along(chains), function(k) {
    ch <- chains[[k]]
    n <- length(ch$iteration)
    data.frame(chain = k, iteration = rep(as.integer(ch$iteration), length(pars)),
               variable = rep(pars, each = n), value = as.vector(ch$draws[, pars, drop = FALSE]))
  })
  out <- do.call(rbind, rows)
  out$chain <- factor(out$chain, levels = seq_along(chains))
  out$variable <- factor(out$variable, levels = pars)
  out
}

#' @rdname trace-plots
#' @export
density_data <- function(fit, pars = NULL, burnin = NULL, thin = NULL) {
  pars <- plot_pars(fit, pars)
  chains <- kept_draws(fit, burnin, thin)
  rows <- list()
  for (v in pars) {
    support <- parameter_support(fit, v)
    for (k in seq_along(chains)) {
      d <- bounded_density(chains[[k]]$draws[, v], support, discrete = v %in% count_columns)
      rows[[length(rows) + 1]] <- data.frame(chain = k, variable = v, value = d$x,
                                             density = d$y)
    }
  }
  out <- do.call(rbind, rows)
  out$chain <- factor(out$chain, levels = seq_along(chains))
  out$variable <- factor(out$variable, levels = pars)
  out
}

#' @rdname trace-plots
#' @importFrom ggplot2 .data
#' @export
plot_traces <- function(fit, pars = NULL, burnin = NULL, thin = NULL) {
  tr <- trace_data(fit, pars, burnin, thin)
  de <- density_data(fit, pars, burnin, thin)
  pars <- levels(tr$variable)
  # One panel per variable and view, in rows of (trace, density): each
  # panel keeps its own axes.
  panels <- as.vector(rbind(pars, paste(pars, "density")))
  long <- rbind(
    data.frame(chain = tr$chain, x = tr$iteration, y = tr$value,
               panel = as.character(tr$variable)),
    data.frame(chain = de$chain, x = de$value, y = de$density,
               panel = paste(de$variable, "density")))
  long$panel <- factor(long$panel, levels = panels)
  ggplot2::ggplot(long, ggplot2::aes(.data$x, .data$y, colour = .data$chain)) +
    ggplot2::geom_line(linewidth = 0.3) +
    ggplot2::facet_wrap(ggplot2::vars(.data$panel), ncol = 2, scales = "free") +
    ggplot2::scale_colour_manual(values = chain_colours(nlevels(tr$chain)), name = "chain") +
    ggplot2::labs(x = NULL, y = NULL) +
    ggplot2::theme_bw(base_size = 10) +
    ggplot2::theme(legend.position = "top")
}

#' @rdname fit-methods
#' @export
plot.velquor_fit <- function(x, pars = NULL, burnin = NULL, thin = NULL, ...) {
  print(plot_traces(x, pars, burnin, thin))
  invisible(x)
}

count_columns <- c("n_imports", "n_acq", "n_groups")

plot_pars <- function(fit, pars) {
  if (is.null(pars)) pars <- setdiff(fit_pars(fit, NULL), count_columns)
  fit_pars(fit, pars)
}

# Lower and upper bound of a variable's values.
parameter_support <- function(fit, variable) {
  unit <- c("p", "z", "gamma", "gamma_G")
  if (variable == "tpar" && identical(fit$settings$genetic_model, "IS")) unit <- c(unit, "tpar")
  if (variable %in% unit) return(c(0, 1))
  if (variable %in% c("beta", "tpar", count_columns)) return(c(0, Inf))
  c(-Inf, Inf)
}

# A density that puts no mass outside `support`: the kernel estimate plus
# its reflections at each finite bound, on a grid within the bounds. A whole
# number count gets the share of draws at each value instead.
bounded_density <- function(v, support, discrete = FALSE, n = 256) {
  v <- v[is.finite(v)]
  # A variable that never moved: a spike at its value.
  if (length(unique(v)) < 2) return(list(x = c(v[1], v[1]), y = c(0, 1)))
  if (discrete) {
    tab <- table(v)
    return(list(x = as.numeric(names(tab)), y = as.vector(tab) / length(v)))
  }
  bw <- stats::bw.nrd0(v)
  from <- max(support[1], min(v) - 3 * bw)
  to <- min(support[2], max(v) + 3 * bw)
  at <- function(w) stats::density(w, bw = bw, from = from, to = to, n = n)$y
  y <- at(v)
  if (is.finite(support[1])) y <- y + at(2 * support[1] - v)
  if (is.finite(support[2])) y <- y + at(2 * support[2] - v)
  list(x = seq(from, to, length.out = n), y = y)
}

chain_colours <- function(n) grDevices::hcl.colors(max(n, 2), "Dark 3")[seq_len(n)]
