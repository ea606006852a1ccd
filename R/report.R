#' A ward report in one HTML page
#'
#' Writes one self-contained HTML page that opens offline in any browser:
#' nothing is fetched from the network, the pictures are inline PNG images
#' and the page's script and style are written into it. Its sections: the
#' study (dates, patients, swabs, sequences), the model and its priors,
#' convergence (with the warning of [summary.velquor_fit()] when the chains
#' have not converged, and the trace plots), the parameters, the epidemic
#' curve ([plot_epidemic_curve()]), the transmission clusters ([clusters()])
#' with a timeline of each ([plot_timeline()]), an interactive network
#' (laid out as [plot_network()]: zoom with the wheel or the buttons, drag
#' to move, hover over a patient for its answers, filter by cluster) and a
#' searchable table of every patient (most likely status, colonisation day,
#' likely sources). Every id and text from the data is escaped.
#'
#' @param fit A [velquor_mcmc()] fit.
#' @param file The HTML file to write.
#' @param title Title of the page.
#' @param by Periods of the epidemic curve, `"week"` or `"day"`.
#' @param min_prob Smallest posterior probability of a patient's colonisation
#'   or of a transmission shown in the network.
#' @param cluster_prob The `min_prob` of [clusters()].
#' @param max_timelines Timelines drawn for at most this many clusters, the
#'   largest.
#' @param overwrite Whether an existing `file` may be replaced.
#' @param burnin,thin Leading iterations of each chain to leave out and the
#'   thinning of the rest; `NULL` (the default) takes the fit's own, see
#'   [burnin_thin].
#' @return The path of the file, invisibly.
#' @examples
#' fit <- velquor_mcmc(ward_example$data, iter = 300, n_aug = 20,
#'                     chains = 2, quiet = TRUE)
#' velquor_report(fit, file.path(tempdir(), "ward-report.html"))
#' @export
velquor_report <- function(fit, file, title = "Ward report", by = c("week", "day"),
                           min_prob = 0.1, cluster_prob = 0.5, max_timelines = 12,
                           overwrite = TRUE, burnin = NULL, thin = NULL) {
  if (!inherits(fit, "velquor_fit")) {
    input_error(sprintf("fit must be a velquor_fit (from velquor_mcmc() or read_fit()), not %s",
                        class(fit)[1]))
  }
  if (!is.character(file) || length(file) != 1 || is.na(file) || !nzchar(file)) {
    input_error("file must be one file name")
  }
  if (!is.character(title) || length(title) != 1 || is.na(title)) {
    input_error("title must be one text")
  }
  by <- arg_choice(by, c("week", "day"), "by")
  if (!is.numeric(max_timelines) || length(max_timelines) != 1 || is.na(max_timelines) ||
      max_timelines < 0) {
    input_error("max_timelines must be one number, 0 or more")
  }
  if (file.exists(file) && !isTRUE(overwrite)) {
    input_error(sprintf("file: %s exists; overwrite = TRUE replaces it", file))
  }
  need_days(fit)
  parts <- report_parts(fit, by, min_prob, cluster_prob, max_timelines, burnin, thin)
  page <- fill_template(report_asset("report.html"), c(
    title = html_escape(title),
    style = report_asset("report.css"),
    script = report_asset("report.js"),
    data = json_for_script(parts$data),
    generated = html_escape(format(Sys.time(), "%Y-%m-%d %H:%M")),
    parts$html))
  writeLines(enc2utf8(page), file, useBytes = TRUE)
  invisible(normalizePath(file))
}

report_asset <- function(name) {
  path <- system.file("report", name, package = "velquor")
  if (!nzchar(path)) trace_abort(sprintf("the report's %s is missing from the installed package", name))
  paste(readLines(path, encoding = "UTF-8", warn = FALSE), collapse = "\n")
}

# {{name}} in the template replaced by its value; values are inserted as
# they are, so each is escaped by whoever built it.
fill_template <- function(template, values) {
  pieces <- strsplit(template, "{{", fixed = TRUE)[[1]]
  out <- pieces[1]
  for (piece in pieces[-1]) {
    end <- regexpr("}}", piece, fixed = TRUE)
    key <- substr(piece, 1, end - 1)
    if (!key %in% names(values)) trace_abort(sprintf("report template: no value for {{%s}}", key))
    out <- c(out, values[[key]], substr(piece, end + 2, nchar(piece)))
  }
  paste(out, collapse = "")
}

html_escape <- function(x) {
  x <- enc2utf8(as.character(x))
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  x <- gsub("\"", "&quot;", x, fixed = TRUE)
  gsub("'", "&#39;", x, fixed = TRUE)
}

# JSON that can sit inside a <script> element: no "</script>", no "<!--",
# and none of the line separators that end a JavaScript string.
json_for_script <- function(x) {
  json <- enc2utf8(as.character(jsonlite::toJSON(x, auto_unbox = TRUE, null = "null", na = "null",
                                                 digits = NA, dataframe = "rows")))
  json <- gsub("<", "\\u003c", json, fixed = TRUE)
  json <- gsub(">", "\\u003e", json, fixed = TRUE)
  json <- gsub("&", "\\u0026", json, fixed = TRUE)
  json <- gsub("\u2028", "\\u2028", json, fixed = TRUE)
  gsub("\u2029", "\\u2029", json, fixed = TRUE)
}

# A ggplot as an inline PNG image.
png_image <- function(plot, width, height, alt) {
  f <- tempfile(fileext = ".png")
  on.exit(unlink(f))
  type <- if (capabilities("cairo")) "cairo" else NULL
  grDevices::png(f, width = width, height = height, res = 110, type = type)
  ok <- FALSE
  tryCatch({
    print(plot)
    ok <- TRUE
  }, finally = grDevices::dev.off())
  bytes <- readBin(f, "raw", file.info(f)$size)
  sprintf("<img alt=\"%s\" width=\"%d\" src=\"data:image/png;base64,%s\">", html_escape(alt),
          as.integer(width), jsonlite::base64_enc(bytes))
}

html_table <- function(df, class = NULL, id = NULL) {
  head <- paste0("<th>", html_escape(names(df)), "</th>", collapse = "")
  cells <- vapply(df, function(col) html_escape(col), character(nrow(df)))
  if (!is.matrix(cells)) cells <- matrix(cells, nrow = nrow(df))
  rows <- if (nrow(df) == 0) character(0) else
    apply(cells, 1, function(r) paste0("<tr>", paste0("<td>", r, "</td>", collapse = ""), "</tr>"))
  sprintf("<table%s%s><thead><tr>%s</tr></thead><tbody>%s</tbody></table>",
          if (is.null(id)) "" else sprintf(" id=\"%s\"", id),
          if (is.null(class)) "" else sprintf(" class=\"%s\"", class), head,
          paste(rows, collapse = "\n"))
}

format_day <- function(x) ifelse(is.na(x), "", format(x))

format_prob <- function(p) sprintf("%.2f", p)

report_parts <- function(fit, by, min_prob, cluster_prob, max_timelines, burnin, thin) {
  d <- fit$data
  st <- fit$settings
  quiet <- function(expr) withCallingHandlers(expr, velquor_convergence_warning = function(w) {
    invokeRestart("muffleWarning")
  })
  s <- quiet(summary(fit, burnin = burnin, thin = thin))
  cd <- colonisation_days(fit, burnin = burnin, thin = thin)
  best <- most_likely_source(fit, burnin, thin)
  cl <- clusters(fit, min_prob = cluster_prob, burnin = burnin, thin = thin)
  net <- network_data(fit, min_prob = min_prob, burnin = burnin, thin = thin,
                      cluster_prob = cluster_prob)
  labels <- patient_labels(d)
  n <- length(labels)

  # The study.
  tested <- d$tests >= 0L
  positive <- d$tests == 1L
  dated <- inherits(d$origin, "Date")
  study <- data.frame(
    what = c("first day", "last day", "days", "patients", "swabs", "positive swabs",
             "patients with a positive swab", "sequences", "sequenced patients"),
    value = c(format(user_days(d, 1L)), format(user_days(d, d$studyspan)), d$studyspan, n,
              sum(tested), sum(positive), sum(rowSums(positive) > 0), length(d$seq_row),
              length(unique(d$seq_row))))
  if (!is.null(d$patients$stay)) {
    again <- duplicated_key(d$patients$pid)
    study <- rbind(study, data.frame(what = "stays of readmitted patients", value = sum(again)))
  }

  # The model and its priors.
  prior <- st$prior
  if (is.null(prior)) prior <- velquor_prior()
  kept <- attr(s, "kept")
  model <- data.frame(
    what = c("genetic model", "kernel", "augmentation mode", "chains", "iterations per chain",
             "burn-in", "thinning", "kept iterations per chain"),
    value = c(st$genetic_model, if (is.null(st$kernel)) "" else st$kernel,
              if (is.null(st$augmode)) "" else st$augmode, length(fit$chains), st$iter,
              if (is.null(burnin)) st$burnin else burnin, if (is.null(thin)) st$thin else thin,
              kept))
  priors <- data.frame(
    parameter = c("p (importation probability)", "z (test sensitivity)",
                  "beta (transmission rate)", "gamma", "gamma_G", "tpar"),
    prior = c(sprintf("Beta(%g, %g)", prior[["p_shape1"]], prior[["p_shape2"]]),
              sprintf("Beta(%g, %g)", prior[["z_shape1"]], prior[["z_shape2"]]),
              sprintf("Exponential, mean %g", prior[["beta_mean"]]),
              sprintf("Exponential, mean %g", prior[["gamma_mean"]]),
              sprintf("Exponential, mean %g", prior[["gamma_G_mean"]]),
              sprintf("Exponential, mean %g", prior[["tpar_mean"]])))
  if (identical(st$genetic_model, "none")) priors <- priors[1:3, ]

  # Convergence.
  problems <- attr(s, "problems")
  convergence <- if (length(problems) > 0) {
    sprintf("<div class=\"warning\" id=\"convergence-warning\"><strong>Not converged.</strong> %s</div>",
            html_escape(conditionMessage(convergence_warning(problems))))
  } else {
    sprintf("<p class=\"ok\" id=\"convergence-ok\">Converged by the usual checks: every R-hat at most %.2f, bulk and tail effective sample sizes at least %d per chain.</p>",
            rhat_limit, ess_per_chain)
  }
  if (identical(st$kernel, "reference")) {
    convergence <- paste0(convergence, "<p class=\"warning\">", html_escape(reference_kernel_note),
                          "</p>")
  }
  n_pars <- length(plot_pars(fit, NULL))
  convergence <- paste0(convergence, png_image(plot_traces(fit, burnin = burnin, thin = thin),
                                               1000, 170 * n_pars + 60, "trace plots"))

  # Parameters.
  shown <- as.data.frame(unclass(s), check.names = FALSE)
  for (v in setdiff(names(shown), c("variable", "rhat", "ess_bulk", "ess_tail"))) {
    shown[[v]] <- vapply(shown[[v]], format, "", digits = 4)
  }
  shown$rhat <- sprintf("%.3f", shown$rhat)
  for (v in c("ess_bulk", "ess_tail")) shown[[v]] <- sprintf("%.0f", shown[[v]])

  # Epidemic curve.
  curve <- png_image(plot_epidemic_curve(fit, by = by, burnin = burnin, thin = thin),
                     1000, 700, "epidemic curve")

  # Clusters and their timelines.
  cs <- cl$summary
  cluster_table <- data.frame(cluster = cs$cluster, size = cs$size,
                              certainty = format_prob(cs$certainty),
                              first = format_day(cs$first), last = format_day(cs$last))
  member_text <- vapply(cs$cluster, function(k) {
    m <- cl$members[cl$members$cluster == k, , drop = FALSE]
    paste(labels[member_rows(d, m)], collapse = ", ")
  }, "")
  cluster_table$members <- member_text
  timelines <- vapply(utils::head(cs$cluster, max_timelines), function(k) {
    rows <- cs$size[cs$cluster == k] + 2
    sprintf("<figure class=\"timeline\"><figcaption>Cluster %d: %d patients, certainty %s</figcaption>%s</figure>",
            k, cs$size[cs$cluster == k], format_prob(cs$certainty[cs$cluster == k]),
            png_image(plot_timeline(fit, cluster = k, cluster_prob = cluster_prob,
                                    burnin = burnin, thin = thin),
                      1000, min(2400, 160 + 28 * rows), sprintf("timeline of cluster %d", k)))
  }, "")
  more <- if (nrow(cs) > max_timelines) {
    sprintf("<p>Timelines of the %d largest clusters; %d smaller ones are in the table.</p>",
            max_timelines, nrow(cs) - max_timelines)
  } else ""

  # Per patient: status, day and sources.
  wcw <- who_colonised_whom(fit, min_prob = 0.05, burnin = burnin, thin = thin)
  wcw_to <- member_rows(d, wcw)
  # who_colonised_whom() lists each patient's sources, the likeliest first.
  top <- wcw[stats::ave(seq_along(wcw_to), wcw_to, FUN = seq_along) <= 3, , drop = FALSE]
  top_to <- member_rows(d, top)
  text <- sprintf("%s (%s)", labels[member_rows(d, list(pid = top$source, stay = top$source_stay))],
                  format_prob(top$probability))
  sources <- rep("", n)
  joined <- vapply(split(text, top_to), paste, "", collapse = ", ")
  sources[as.integer(names(joined))] <- joined
  interval <- ifelse(is.na(cd$median), "",
                     sprintf("%s [%s, %s]", format_day(cd$median), format_day(cd$lower),
                             format_day(cd$upper)))
  member <- rep(NA_integer_, n)
  member[member_rows(d, cl$members)] <- cl$members$cluster
  patients <- data.frame(patient = labels, status = best$status,
                         `P(status)` = format_prob(best$p_status),
                         `P(colonised)` = format_prob(cd$p_colonised),
                         `P(imported)` = format_prob(cd$p_imported),
                         `colonisation day [95% interval]` = interval,
                         cluster = ifelse(is.na(member), "", member),
                         `likely sources` = sources, check.names = FALSE)

  # The network's data for the page's script.
  nodes <- net$nodes
  data <- list(
    nodes = data.frame(id = nodes$label, x = nodes$day, y = nodes$y,
                       cluster = ifelse(is.na(nodes$cluster), 0L, nodes$cluster),
                       imported = nodes$importation, p = round(nodes$p_colonised, 3),
                       status = best$status[nodes$patient],
                       day = interval[nodes$patient], sources = sources[nodes$patient]),
    edges = data.frame(from = match(net$edges$from, nodes$label) - 1L,
                       to = match(net$edges$to, nodes$label) - 1L,
                       p = round(net$edges$probability, 3)),
    bands = data.frame(label = net$bands$label, ymin = net$bands$ymin, ymax = net$bands$ymax,
                       cluster = ifelse(is.na(net$bands$cluster), 0L, net$bands$cluster)),
    clusters = cs$cluster,
    axis = list(title = net$axis, ticks = time_ticks(d)))

  list(data = data, html = c(
    study = html_table(study, "facts"),
    model = html_table(model, "facts"),
    priors = html_table(priors, "facts"),
    convergence = convergence,
    parameters = html_table(shown, "numbers"),
    curve = curve,
    cluster_count = sprintf("%d clusters of %d patients (two patients are linked when the posterior puts them in one transmission chain with probability at least %s).",
                            nrow(cs), sum(cs$size), format(cluster_prob)),
    clusters = paste0(html_table(cluster_table, "numbers"), more, paste(timelines, collapse = "\n")),
    network_count = sprintf("%d patients colonised with probability at least %s, %d transmissions.",
                            nrow(nodes), format(min_prob), nrow(net$edges)),
    patients = html_table(patients, "patients", id = "patient-table"),
    patient_count = as.character(n)))
}

# Ticks of the network's time axis: study days and how they are shown.
time_ticks <- function(data) {
  at <- pretty(c(1, data$studyspan), n = 10)
  at <- at[at >= 1 & at <= data$studyspan]
  if (length(at) == 0) at <- 1
  data.frame(day = at, label = format(user_days(data, at)))
}
