report_sections <- c("study", "model", "convergence", "parameters", "epidemic-curve", "clusters",
                     "network", "patients")

# The ward of the plot tests with ids that would break a page or a script
# left unescaped.
hostile_fit <- function() {
  ids <- c("</script><b>bold</b>", "O'Brien & \"Sons\"", "<!--", "\u2028line", "A", "F")
  d <- ward_data(data.frame(pid = ids, adm = c(1, 3, 6, 9, 11, 2), dis = c(9, 12, 15, 18, 20, 19)),
                 data.frame(pid = ids[1:5], day = c(3, 7, 7, 11, 14), result = 1))
  src <- matrix(c(1, 1, 2, 4, 4, 0), 10, 6, byrow = TRUE)
  days <- matrix(c(2, 5, 8, 10, 12, 0), 10, 6, byrow = TRUE)
  list(fit = fit_with_days(d, src, days), ids = ids)
}

count_in <- function(text, pattern) lengths(regmatches(text, gregexpr(pattern, text, fixed = TRUE)))

page_data <- function(html) {
  text <- paste(html, collapse = "\n")
  start <- regexpr("<script type=\"application/json\" id=\"velquor-data\">", text, fixed = TRUE)
  rest <- substr(text, start + attr(start, "match.length"), nchar(text))
  jsonlite::fromJSON(substr(rest, 1, regexpr("</script>", rest, fixed = TRUE) - 1))
}

test_that("the report escapes every id in the page and in its script's data", {
  h <- hostile_fit()
  file <- tempfile(fileext = ".html")
  expect_identical(velquor_report(h$fit, file, title = "Ward <7> & co"), normalizePath(file))
  html <- readLines(file, encoding = "UTF-8")
  text <- paste(html, collapse = "\n")
  expect_false(grepl("<b>bold</b>", text, fixed = TRUE))
  expect_true(grepl("&lt;/script&gt;&lt;b&gt;bold&lt;/b&gt;", text, fixed = TRUE))
  expect_true(grepl("O&#39;Brien &amp; &quot;Sons&quot;", text, fixed = TRUE))
  expect_true(grepl("<title>Ward &lt;7&gt; &amp; co</title>", text, fixed = TRUE))
  # The only script ends are the two elements' own, and no comment opens.
  expect_equal(lengths(regmatches(text, gregexpr("</script", text, fixed = TRUE))), 2)
  expect_false(grepl("<!--", text, fixed = TRUE))
  json <- sub("</script>.*", "", sub(".*id=\"velquor-data\">", "", text))
  expect_false(grepl("\u2028", json, fixed = TRUE))
  expect_true(grepl("\\u2028line", json, fixed = TRUE))
  data <- page_data(html)
  expect_setequal(data$nodes$id, h$ids[1:5])
  expect_equal(nrow(data$edges), 3)
  for (s in report_sections) expect_true(grepl(sprintf("<section id=\"%s\">", s), text, fixed = TRUE))
  # Chains that never moved raise no convergence warning; the priors are named.
  expect_true(grepl("id=\"convergence-ok\"", text, fixed = TRUE))
  expect_true(grepl("<td>beta (transmission rate)</td><td>Exponential, mean 1</td>", text, fixed = TRUE))
})

test_that("the report fetches nothing: images, style and script are in the page", {
  file <- tempfile(fileext = ".html")
  velquor_report(plot_fit(dates = TRUE), file)
  text <- paste(readLines(file, encoding = "UTF-8"), collapse = "\n")
  refs <- regmatches(text, gregexpr("(src|href)=\"[^\"]*\"|url\\([^)]*\\)|@import", text))[[1]]
  refs <- refs[!grepl("^(src=\"data:image/png;base64,|href=\"#|url\\(#)", refs)]
  expect_equal(refs, character(0))
  expect_false(grepl("<script[^>]+src=", text))
  expect_false(grepl("<link", text, fixed = TRUE))
  expect_gte(lengths(regmatches(text, gregexpr("data:image/png;base64,", text, fixed = TRUE))), 4)
  # Dates of the study in the user's form.
  expect_true(grepl("<td>first day</td><td>2024-03-01</td>", text, fixed = TRUE))
})

test_that("the report refuses what it cannot write", {
  fit <- plot_fit()
  file <- tempfile(fileext = ".html")
  writeLines("keep", file)
  cases <- list(
    list(list(list(), file), "fit must be a velquor_fit"),
    list(list(fit, c("a", "b")), "file must be one file name"),
    list(list(fit, file, overwrite = FALSE), "exists; overwrite = TRUE replaces it"),
    list(list(fit, tempfile(), title = NA), "title must be one text"),
    list(list(fit, tempfile(), max_timelines = -1), "max_timelines must be one number"))
  for (case in cases) {
    expect_error(do.call(velquor_report, case[[1]]), case[[2]], class = "velquor_input_error")
  }
  expect_equal(readLines(file), "keep")
})

test_that("a real browser runs the report's script and shows every section", {
  browser <- find_browser()
  if (is.null(browser)) skip("no Chromium found (/usr/bin/chromium or VELQUOR_CHROMIUM): the report is not checked in a browser")
  fit <- velquor_mcmc(ward_example$data, iter = 200, n_aug = 20, chains = 2, quiet = TRUE, seed = 3)
  file <- tempfile(fileext = ".html")
  expect_warning(summary(fit), class = "velquor_convergence_warning")
  velquor_report(fit, file)
  dom <- run_browser(browser, file, "--dump-dom")
  if (!identical(dom$status, 0L) || length(dom$output) == 0) {
    skip(sprintf("Chromium (%s) did not start or gave no page (status %s)", browser,
                 format(dom$status)))
  }
  text <- paste(dom$output, collapse = "\n")
  expect_match(text, "id=\"report-status\" data-state=\"ready\"", fixed = TRUE)
  expect_no_match(text, "data-state=\"error\"", fixed = TRUE)
  for (s in report_sections) expect_match(text, sprintf("<section id=\"%s\">", s), fixed = TRUE)
  # The script drew every patient and transmission of the network and
  # filled the cluster filter; the table holds every patient.
  net <- network_data(fit)
  count <- function(pattern) count_in(text, pattern)
  expect_equal(count("<g class=\"patient\""), nrow(net$nodes))
  expect_equal(count("marker-end=\"url(#arrow)\""), nrow(net$edges))
  expect_equal(count("<option value="), nrow(clusters(fit)$summary) + 2)
  expect_match(text, sprintf("%d of %d shown", 150, 150), fixed = TRUE)
  expect_match(text, "id=\"convergence-warning\"", fixed = TRUE)
  # The cluster filter, asked for by the link, leaves one cluster's patients;
  # the search leaves the rows that hold its words.
  cl <- clusters(fit)
  one <- run_browser(browser, file, "--dump-dom", hash = "#cluster=2&search=acquisition")
  text <- paste(one$output, collapse = "\n")
  expect_equal(count_in(text, "<g class=\"patient\""), sum(net$nodes$cluster %in% 2))
  expect_equal(count_in(text, "<g class=\"patient hidden\""), sum(!net$nodes$cluster %in% 2))
  acquired <- sum(most_likely_source(fit)$status == "acquisition")
  expect_match(text, sprintf("%d of 150 shown", acquired), fixed = TRUE)
  shot <- tempfile(fileext = ".png")
  run_browser(browser, file, paste0("--screenshot=", shot), size = "1280,3000")
  expect_true(file.exists(shot))
  expect_identical(readBin(shot, "raw", 8), as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)))
  expect_gt(file.size(shot), 20000)
})
