test_that("the network is laid out in bands of clusters, the largest first, in time order", {
  fit <- plot_fit()
  net <- network_data(fit)
  expect_equal(net$nodes$label, c("A", "B", "C", "D", "E"))
  expect_equal(net$nodes$cluster, c(1L, 1L, 1L, 2L, 2L))
  # One empty row between the bands.
  expect_equal(net$nodes$y, c(1, 2, 3, 5, 6))
  expect_equal(net$bands$label, c("cluster 1 (3)", "cluster 2 (2)"))
  expect_equal(net$bands$ymin, c(0.5, 4.5))
  expect_equal(net$nodes$x, c(2, 5, 8, 10, 12))
  expect_equal(net$nodes$importation, c(TRUE, FALSE, FALSE, TRUE, FALSE))
  e <- net$edges[order(net$edges$from, net$edges$to), ]
  expect_equal(paste(e$from, e$to), c("A B", "A C", "B C", "D E"))
  expect_equal(e$probability, c(1, 0.3, 0.7, 1))
  # Arrows go from the source's place to the patient's.
  expect_equal(e$y, c(1, 1, 2, 5))
  expect_equal(e$yend, c(2, 3, 3, 6))
  expect_equal(e$xend, c(5, 8, 8, 12))
  # min_prob drops the unlikely transmission; time moves the points.
  expect_equal(nrow(network_data(fit, min_prob = 0.5)$edges), 3)
  expect_equal(network_data(fit, time = "admission")$nodes$x, c(1, 3, 6, 9, 11))
  expect_equal(network_data(fit, time = "first_positive")$nodes$x, c(3, 7, 10, 11, 14))
})

test_that("the network is restricted to patients, clusters or a time window", {
  fit <- plot_fit(dates = TRUE)
  cases <- list(
    list(args = list(pids = c("C", "B", "E")), labels = c("B", "C", "E"), edges = "B C"),
    list(args = list(cluster = 2), labels = c("D", "E"), edges = "D E"),
    list(args = list(cluster = 2:1), labels = c("A", "B", "C", "D", "E"), edges = NULL),
    list(args = list(from = "2024-03-05", to = as.Date("2024-03-10")), labels = c("B", "C", "D"),
         edges = c("B C")),
    list(args = list(cluster = 1, from = as.Date("2024-03-06")), labels = "C", edges = character(0)))
  for (case in cases) {
    net <- do.call(network_data, c(list(fit), case$args))
    expect_equal(net$nodes$label, case$labels)
    if (!is.null(case$edges)) expect_equal(paste(net$edges$from, net$edges$to), case$edges)
  }
  expect_s3_class(network_data(fit)$nodes$x, "Date")
  expect_equal(network_data(fit)$nodes$x[1], as.Date("2024-03-02"))
  errors <- list(
    list(list(pids = c("A", "Z")), "pids: unknown patients Z"),
    list(list(cluster = 3), "cluster: no cluster 3 \\(the fit has 2 clusters\\)"),
    list(list(cluster = "one"), "cluster must be whole numbers"),
    list(list(from = 3), "from must be a date"),
    list(list(to = c("2024-03-01", "2024-03-02")), "to must be one day"),
    list(list(min_prob = 2), "min_prob must be one finite number in \\[0, 1\\]"))
  for (e in errors) {
    expect_error(do.call(network_data, c(list(fit), e[[1]])), e[[2]], class = "velquor_input_error")
  }
  expect_error(network_data(plot_fit(), from = "2024-03-01"), "from must be a day number")
})

test_that("a known network is overlaid and plot_network keeps its arguments", {
  fit <- plot_fit()
  truth <- data.frame(pid = c("A", "B", "C", "D", "E", "F"), source = c("A", "A", "A", "D", "D", 0))
  net <- network_data(fit, truth = truth)
  expect_equal(net$truth_imports$y, c(1, 5))
  expect_equal(net$truth_edges$to, c("B", "C", "E"))
  png(f <- tempfile(fileext = ".png"), width = 800, height = 800)
  on.exit(dev.off())
  p <- plot_network(fit, time = "first_positive", min_prob = 0.2, truth = truth,
                    main = "Ward 3", burnin = 2, thin = 2)
  expect_s3_class(p, "ggplot")
  expect_equal(p$labels$title, "Ward 3")
  print(p)
  print(plot_network(fit, cluster = 2))
  print(plot_network(plot_fit(dates = TRUE), truth = truth, from = "2024-03-04"))
  print(plot_network(fit, pids = "F"))
  expect_true(file.exists(f))
})

test_that("a network of a few hundred colonised patients stays labelled and in its bands", {
  # Forty chains of six: an importation and five acquisitions each.
  n <- 240
  adm <- rep(seq(1, 196, by = 5), each = 6) + rep(0:5, 40)
  d <- ward_data(data.frame(pid = sprintf("MRN-%05d", seq_len(n)), adm = adm, dis = adm + 10),
                 data.frame(pid = "MRN-00001", day = 1, result = 1))
  first <- rep(seq(1, n, by = 6), each = 6)
  src <- matrix(ifelse(seq_len(n) == first, seq_len(n), seq_len(n) - 1L), 4, n, byrow = TRUE)
  days <- matrix(adm + 1L, 4, n, byrow = TRUE)
  fit <- fit_with_days(d, src, days)
  net <- network_data(fit)
  expect_equal(nrow(net$nodes), n)
  expect_equal(nrow(net$bands), 40)
  expect_equal(nrow(net$edges), 200)
  expect_false(anyNA(net$nodes$cluster))
  expect_equal(anyDuplicated(net$nodes$y), 0)
  expect_true(all(net$nodes$label == sprintf("MRN-%05d", net$nodes$patient)))
  png(tempfile(fileext = ".png"), width = 1200, height = 1600)
  on.exit(dev.off())
  expect_silent(print(plot_network(fit)))
})

test_that("a timeline holds the stays, swabs, colonisation days and likely sources", {
  fit <- plot_fit()
  tl <- timeline_data(fit, cluster = 1)
  expect_equal(tl$patients$label, c("A", "B", "C"))
  expect_equal(tl$patients$adm, c(1, 3, 6))
  expect_equal(tl$patients$dis, c(9, 12, 15))
  expect_true(all(tl$patients$chosen))
  expect_equal(tl$swabs$label, c("A", "B", "C", "C"))
  expect_equal(tl$swabs$day, c(3, 7, 7, 10))
  expect_equal(tl$swabs$result, c("positive", "positive", "negative", "positive"))
  expect_equal(tl$days$median, c(2, 5, 8))
  expect_equal(tl$days$p_colonised, c(1, 1, 1))
  expect_equal(paste(tl$links$from, tl$links$to), c("A B", "B C"))
  # Drawn on the patient's colonisation day, from the source's row.
  expect_equal(tl$links$day, c(5, 8))
  expect_equal(tl$links$y, c(1, 2))
  expect_equal(tl$links$yend, c(2, 3))
  expect_equal(tl$links$probability, c(1, 0.7))
  # A chosen patient's source outside the choice gets a row of its own.
  tl <- timeline_data(fit, pids = c("E", "F"))
  expect_equal(tl$patients$label, c("F", "D", "E"))
  expect_equal(tl$patients$chosen, c(TRUE, FALSE, TRUE))
  expect_equal(tl$days$label, c("D", "E"))
  expect_equal(paste(tl$links$from, tl$links$to), "D E")
  expect_error(timeline_data(fit), "give either pids or cluster", class = "velquor_input_error")
  expect_error(timeline_data(fit, cluster = 1:2), "the number of one cluster")
  expect_error(timeline_data(fit, pids = "Q"), "unknown patients Q")
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  expect_s3_class(p <- plot_timeline(fit, cluster = 1), "ggplot")
  expect_equal(p$labels$title, "Cluster 1")
  print(p)
  print(plot_timeline(plot_fit(dates = TRUE), pids = "C"))
})

test_that("the epidemic curve plot draws epidemic_curve() per period and series", {
  fit <- plot_fit(dates = TRUE)
  p <- plot_epidemic_curve(fit, by = "week")
  curve <- epidemic_curve(fit, by = "week")
  built <- ggplot2::ggplot_build(p)
  lines <- built$data[[2]]
  expect_equal(nrow(lines), nrow(curve))
  expect_equal(sort(lines$y), sort(curve$mean))
  expect_equal(p$labels$y, "per week: posterior mean and 95% interval")
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  print(p)
  expect_identical(plot(epidemic_curve(fit, by = "day", probs = c(0.1, 0.9))),
                   epidemic_curve(fit, by = "day", probs = c(0.1, 0.9)))
})
