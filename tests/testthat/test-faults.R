# What a run leaves when something goes wrong: an interrupt or a time limit
# at a random moment, a worker killed at a random iteration, a trace cut at
# a random byte, a second run in the same folder. Whatever happens, every
# line a chain finished is still there (in the fit when the chain finished,
# in its trace file when it did not) and no stale or partial line is taken
# for data: every line in out_dir and in the fit is the line the same
# chain gives when nothing goes wrong.

fault_ward <- local({
  set.seed(11)
  simulate_ward(num_patients = 40, studyspan = 40, p = 0.15, beta = 0.03, n_sequences = 10)$data
})
fault_iter <- 5000L

fault_run <- function(seed, chains = 3, ...) {
  velquor_mcmc(fault_ward, iter = fault_iter, n_aug = 10, chains = chains, seed = seed,
               quiet = TRUE, ...)
}

# The lines of the chain that starts from `seed` when nothing goes wrong.
reference <- local({
  cache <- list()
  function(seed) {
    key <- as.character(seed)
    if (is.null(cache[[key]])) {
      old <- future::plan(future::sequential)
      on.exit(future::plan(old))
      fit <- fault_run(seed, chains = 1)
      cache[[key]] <<- list(lines = readLines(fit$settings$trace_files),
                            draws = fit$chains[[1]]$draws)
    }
    cache[[key]]
  }
})

# The whole lines of a file: the text before its last newline.
whole_lines <- function(file) {
  bytes <- readBin(file, "raw", file.size(file))
  newlines <- which(bytes == as.raw(10L))
  if (length(newlines) == 0) return(character())
  strsplit(rawToChar(bytes[seq_len(newlines[length(newlines)] - 1L)]), "\n", fixed = TRUE)[[1]]
}

# The run's outcome (a fit, or the interrupt condition when no chain
# finished) and its warnings.
run_outcome <- function(expr) {
  warnings <- character()
  got <- withCallingHandlers(
    tryCatch(expr, velquor_interrupt = identity),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(got = got, warnings = warnings)
}

# The faults' invariants. `seed` is the seed of chain 1 of the run.
expect_nothing_lost <- function(out, dir, seed, label) {
  got <- out$got
  expect_true(inherits(got, "velquor_fit") || inherits(got, "velquor_interrupt"), label = label)
  kept <- if (inherits(got, "velquor_fit")) got$chains else list()
  for (ch in kept) {
    ref <- reference(ch$seed)
    expect_identical(ch$draws, ref$draws, label = paste(label, "chain of seed", ch$seed))
    expect_identical(readLines(ch$trace), ref$lines, label = paste(label, ch$trace))
  }
  # Every trace in out_dir is its own chain's, cut at a line's end at most.
  for (file in list.files(dir, "^WGS_mcmc[0-9]+\\.txt$", full.names = TRUE)) {
    k <- as.integer(gsub("[^0-9]", "", basename(file)))
    lines <- whole_lines(file)
    ref <- reference(seed + k - 1L)$lines
    expect_identical(lines, ref[seq_along(lines)], label = paste(label, basename(file)))
    # Its days file beside it holds the same iterations.
    days <- file.path(dir, sprintf("WGS_days%d.txt", k))
    if (file.exists(days)) expect_length(whole_lines(days), length(lines))
  }
  # What the warning or the condition says a stopped chain holds, it holds.
  said <- regmatches(out$warnings, gregexpr(
    "chain [0-9]+ (stopped|was lost) after [0-9]+ iterations? \\([^)]*\\)", out$warnings))
  said <- unlist(said)
  if (inherits(got, "velquor_interrupt")) {
    said <- c(said, unlist(lapply(got$chains, function(r) {
      if (r$iterations > 0) sprintf("chain %d stopped after %d iterations (%s)", r$chain, r$iterations, r$trace)
    })))
  }
  for (s in said) {
    n <- as.integer(sub("^.* after ([0-9]+) iterations?.*$", "\\1", s))
    file <- sub("^.*\\((.*)\\)$", "\\1", s)
    expect_true(file.exists(file), label = paste(label, s))
    expect_length(whole_lines(file), n)
  }
}

# Sends SIGINT (or another signal) to this process after `seconds`, from a
# shell; the returned function waits until the signal has been sent.
signal_later <- function(seconds, signal = "INT") {
  sent <- tempfile()
  system(sprintf("sh -c 'sleep %.3f; kill -%s %d; touch %s' >/dev/null 2>&1 &",
                 seconds, signal, Sys.getpid(), sent))
  function() {
    for (i in 1:500) if (file.exists(sent)) break else Sys.sleep(0.01)
  }
}

# Kills (-9) the worker of chain `k` of the run in `dir` once its trace
# holds `lines` lines.
kill_chain_later <- function(dir, k, lines) {
  killed <- tempfile()
  run <- file.path(dir, ".velquor-run-*")
  script <- sprintf(paste(
    "n=0; while [ ! -s %1$s/chain%2$d.pid ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done;",
    "pid=$(head -n 1 %1$s/chain%2$d.pid);",
    "while [ -e %1$s/chain%2$d.pid ] && [ $(cat %1$s/WGS_mcmc%2$d.txt 2>/dev/null | wc -l) -lt %3$d ]; do sleep 0.002; done;",
    "[ -e %1$s/chain%2$d.pid ] && kill -9 $pid; touch %4$s"), run, k, lines, killed)
  system(sprintf("timeout 60 sh -c '%s' >/dev/null 2>&1 &", script))
  function() {
    for (i in 1:3000) if (file.exists(killed)) break else Sys.sleep(0.01)
  }
}

# A folder holding the traces of an earlier run (other seeds, so that a
# stale line cannot pass for a new one).
used_folder <- local({
  earlier <- NULL
  function() {
    if (is.null(earlier)) {
      earlier <<- tempfile()
      old <- future::plan(future::sequential)
      on.exit(future::plan(old))
      fault_run(seed = 900, out_dir = earlier)
    }
    dir <- withr::local_tempdir(.local_envir = parent.frame())
    file.copy(list.files(earlier, full.names = TRUE), dir)
    dir
  }
})

multisession_or_skip <- function(env = parent.frame()) {
  skip_on_cran()
  skip_if_not(nzchar(system.file(package = "velquor")), "velquor is not installed")
  started <- tryCatch({
    future::plan(future::multisession, workers = 2)
    TRUE
  }, error = function(e) FALSE)
  withr::defer(future::plan(future::sequential), envir = env)
  skip_if_not(started, "cannot start multisession workers")
}

test_that("fault table: interrupts and time limits at random moments, under both plans", {
  skip_on_cran()
  set.seed(2031)
  rows <- expand.grid(fault = c("interrupt", "time limit"),
                      plan = c("sequential", "multisession"), stringsAsFactors = FALSE)
  # A chain takes about `took` seconds; a run of three, about twice (two
  # workers) or three times that.
  reference(21)
  took <- system.time(reference(22))[["elapsed"]]
  reference(23)
  used_folder()
  for (i in seq_len(nrow(rows))) {
    row <- rows[i, ]
    if (row$plan == "multisession") multisession_or_skip() else future::plan(future::sequential)
    span <- if (row$plan == "multisession") 2 * took else 3 * took
    for (moment in c(0.02, stats::runif(2, 0.05, 0.7 * span))) {
      label <- sprintf("%s at %.2f s, %s", row$fault, moment, row$plan)
      dir <- used_folder()
      if (row$fault == "interrupt") {
        sent <- signal_later(moment)
        out <- NULL
        # On a fast day the run may end before the signal comes: it then
        # ran whole, and the signal is taken here.
        tryCatch({
          out <- run_outcome(fault_run(21, out_dir = dir, overwrite = TRUE))
          sent()
        }, interrupt = function(cond) NULL)
        expect_false(is.null(out), label = paste(label, ": the interrupt escaped the run"))
      } else {
        out <- run_outcome(local({
          setTimeLimit(elapsed = moment, transient = TRUE)
          on.exit(setTimeLimit(elapsed = Inf))
          fault_run(21, out_dir = dir, overwrite = TRUE)
        }))
      }
      # Stopped before it took the folder, the run left it as it was;
      # otherwise nothing of the earlier run is left to pass for this one's.
      untouched <- any(grepl("seed: 900", readLines(file.path(dir, "velquor-run.dcf"))))
      if (untouched) {
        expect_s3_class(out$got, "velquor_interrupt")
        expect_length(out$got$chains, 0)
        expect_identical(lapply(list.files(dir, full.names = TRUE), readLines),
                         lapply(list.files(used_folder(), full.names = TRUE), readLines))
      }
      expect_nothing_lost(out, if (untouched) tempfile() else dir, 21, label)
      # The plan is ready for the next run: it runs every chain.
      again <- run_outcome(velquor_mcmc(fault_ward, iter = 50, n_aug = 5, chains = 2,
                                        quiet = TRUE))
      expect_length(again$got$chains, 2)
      expect_length(again$warnings, 0)
    }
  }
})

test_that("fault table: a worker killed at a random iteration loses only its own chain", {
  multisession_or_skip()
  set.seed(2032)
  for (seed in 21:22) reference(seed)
  used_folder()
  for (lines in sort(sample(fault_iter - 1L, 2))) {
    label <- sprintf("worker of chain 2 killed at line %d", lines)
    dir <- used_folder()
    killed <- kill_chain_later(dir, 2, lines)
    out <- run_outcome(fault_run(21, chains = 2, out_dir = dir, overwrite = TRUE))
    killed()
    expect_nothing_lost(out, dir, 21, label)
    expect_identical(vapply(out$got$chains, `[[`, 0L, "seed"), 21L)
    expect_match(out$warnings, "kept the 1 finished chain of 2; chain 2 was lost after",
                 all = FALSE, label = label)
    # Read back later, the lost chain's trace says what it is.
    refit <- run_outcome(read_fit(file.path(dir, "WGS_mcmc2.txt"), fault_ward))
    expect_match(refit$warnings, "is of a chain that did not finish: the run's manifest says lost after",
                 all = FALSE, label = label)
    draws <- refit$got$chains[[1]]$draws
    expect_identical(draws, reference(22)$draws[seq_len(nrow(draws)), , drop = FALSE])
    # The plan's workers are whole again.
    again <- run_outcome(velquor_mcmc(fault_ward, iter = 50, n_aug = 5, chains = 2,
                                      quiet = TRUE))
    expect_length(again$got$chains, 2)
  }
})

test_that("fault table: a trace cut at a random byte reads as its whole lines only", {
  future::plan(future::sequential)
  set.seed(2033)
  ref <- reference(21)
  full <- withr::local_tempfile()
  writeLines(ref$lines[1:40], full)
  bytes <- readBin(full, "raw", file.size(full))
  cut <- withr::local_tempfile()
  ends <- which(bytes == as.raw(10L))
  for (at in c(0, ends[1] - 1, ends[1], sample(length(bytes), 12))) {
    writeBin(bytes[seq_len(at)], cut)
    n <- sum(bytes[seq_len(at)] == as.raw(10L))
    partial <- at > 0 && bytes[at] != as.raw(10L)
    got <- run_outcome(read_trace(cut, nrow(fault_ward$patients)))
    expect_identical(got$got$draws, ref$draws[seq_len(n), , drop = FALSE],
                     label = sprintf("cut after byte %d", at))
    if (partial) {
      expect_match(got$warnings, sprintf("kept the %d whole lines? before it", n))
    } else {
      expect_length(got$warnings, 0)
    }
  }
})

test_that("fault table: two runs at once in one folder, and reruns into a used one", {
  skip_on_cran()
  skip_if_not(nzchar(system.file(package = "velquor")), "velquor is not installed")
  future::plan(future::sequential)
  for (seed in c(31:32, 41:42, 51:53, 61:62)) reference(seed)
  dir <- withr::local_tempdir()

  # Run A in a process of its own, its chain 2 interrupted at a random
  # iteration; run B here, taking the folder over while A runs.
  stop_at <- sample(fault_iter - 1L, 1)
  result <- tempfile(fileext = ".rds")
  script <- withr::local_tempfile(fileext = ".R")
  saveRDS(fault_ward, ward_file <- tempfile(fileext = ".rds"))
  writeLines(c(
    "library(velquor)",
    sprintf("invisible(.C(velquor:::C_velquor_interrupt_after, %dL))", fault_iter - 1L + stop_at),
    "warnings <- character()",
    sprintf(paste0("fit <- withCallingHandlers(velquor_mcmc(readRDS('%s'), iter = %dL, n_aug = 10, ",
                   "chains = 2, seed = 31, quiet = TRUE, out_dir = '%s'), warning = function(w) {",
                   "warnings <<- c(warnings, conditionMessage(w)); invokeRestart('muffleWarning')})"),
            ward_file, fault_iter, dir),
    sprintf("saveRDS(list(fit = fit, warnings = warnings), '%s.part')", result),
    sprintf("file.rename('%s.part', '%s')", result, result)), script)
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE, stdout = FALSE, stderr = FALSE)
  for (i in 1:3000) if (file.exists(file.path(dir, "velquor-run.dcf"))) break else Sys.sleep(0.01)
  expect_error(fault_run(41, chains = 2, out_dir = dir),
               "is in use by a run started at .*give overwrite = TRUE to take it over")
  b <- run_outcome(fault_run(41, chains = 2, out_dir = dir, overwrite = TRUE))
  for (i in 1:6000) if (file.exists(result)) break else Sys.sleep(0.01)
  a <- readRDS(result)

  # A's interrupt did not reach B, nor B's files A.
  expect_length(b$warnings, 0)
  expect_nothing_lost(b, dir, 41, "run B")
  expect_identical(vapply(b$got$chains, `[[`, 0L, "seed"), 41:42)
  expect_nothing_lost(list(got = a$fit, warnings = a$warnings), tempfile(), 31, "run A")
  expect_identical(vapply(a$fit$chains, `[[`, 0L, "seed"), 31L)
  expect_match(a$warnings, sprintf("chain 2 stopped after %d iterations", stop_at),
               all = FALSE)

  # A rerun into a used folder is refused, leaving it as it was; with
  # overwrite = TRUE the earlier run's traces all go.
  dir <- withr::local_tempdir()
  fault_run(51, out_dir = dir)
  before <- lapply(list.files(dir, full.names = TRUE), readLines)
  expect_error(fault_run(61, chains = 2, out_dir = dir),
               "holds the traces of an earlier run \\(WGS_mcmc1.txt, WGS_mcmc2.txt, WGS_mcmc3.txt\\); give overwrite = TRUE")
  expect_identical(lapply(list.files(dir, full.names = TRUE), readLines), before)
  rerun <- run_outcome(fault_run(61, chains = 2, out_dir = dir, overwrite = TRUE))
  expect_nothing_lost(rerun, dir, 61, "rerun")
  expect_setequal(list.files(dir), c("velquor-run.dcf", "WGS_mcmc1.txt", "WGS_mcmc2.txt",
                                     "WGS_days1.txt", "WGS_days2.txt"))
  manifest <- read.dcf(file.path(dir, "velquor-run.dcf"))
  expect_identical(manifest[!is.na(manifest[, "seed"]), "seed"], c("61", "62"))
})

test_that("fault table: chains that cannot be stopped write only where nothing reads", {
  multisession_or_skip()
  withr::local_options(velquor.stop_wait = 1)
  dir <- used_folder()
  # Both workers block Ctrl-C, as a worker on another machine never gets it.
  holds <- lapply(1:2, function(i) {
    future::future({
      .C(velquor:::C_velquor_hold_sigint, 1L)
      Sys.sleep(0.5)
    })
  })
  invisible(lapply(holds, future::value))
  sent <- signal_later(2)
  out <- NULL
  tryCatch({
    out <- run_outcome(velquor_mcmc(fault_ward, iter = 3e6, n_aug = 10, chains = 2,
                                    seed = 21, quiet = TRUE, out_dir = dir, overwrite = TRUE))
    sent()
  }, interrupt = function(cond) NULL)
  expect_s3_class(out$got, "velquor_interrupt")
  expect_identical(vapply(out$got$chains, `[[`, "", "status"), c("abandoned", "abandoned"))
  expect_match(conditionMessage(out$got), "chain 1 did not stop within 1 seconds")
  # out_dir holds no trace: neither the earlier run's nor the abandoned ones.
  visible <- function() sort(list.files(dir))
  expect_identical(visible(), "velquor-run.dcf")
  manifest <- read.dcf(file.path(dir, "velquor-run.dcf"))
  expect_identical(unname(manifest[!is.na(manifest[, "seed"]), "state"]), c("abandoned", "abandoned"))
  # The plan was started afresh: the next run has its workers.
  again <- run_outcome(velquor_mcmc(fault_ward, iter = 50, n_aug = 5, chains = 2, quiet = TRUE))
  expect_length(again$got$chains, 2)
  expect_length(again$warnings, 0)
  Sys.sleep(0.5)
  expect_identical(visible(), "velquor-run.dcf")
})

# The moments the random rows hit only now and then, forced: an interrupt
# that comes as a chain's sampler ends (under a sequential plan it lands in
# the R code after it), and a time limit that cuts short the poll of a chain
# that has finished, or of one still running. Each chain is kept as what it
# became: finished when it finished, stopped with the lines its trace holds.
test_that("fault table: an interrupt as a chain ends, a time limit cutting a poll", {
  skip_on_cran()
  future::plan(future::sequential)
  for (seed in 21:23) reference(seed)
  dir <- withr::local_tempdir()
  sinks <- sink.number()
  local({
    withr::local_options(velquor.after_sampler = function(k) {
      if (k == 1) tools::pskill(Sys.getpid(), tools::SIGINT)
    })
    out <- run_outcome(fault_run(21, out_dir = dir))
    expect_nothing_lost(out, dir, 21, "interrupt as chain 1 ends")
    expect_identical(vapply(out$got$chains, `[[`, 0L, "seed"), 21L)
    expect_match(out$warnings, "kept the 1 finished chain of 3", all = FALSE)
  })
  # The console of the chains is no longer captured.
  expect_identical(sink.number(), sinks)

  multisession_or_skip()
  cut_poll <- function(when) {
    fired <- FALSE
    function(f) {
      if (!fired && when(f)) {
        fired <<- TRUE
        stop(gettext("reached elapsed time limit", domain = "R"))
      }
    }
  }
  lines_of_chain_1 <- function(dir) {
    trace <- Sys.glob(file.path(dir, ".velquor-run-*", "WGS_mcmc1.txt"))
    if (length(trace) == 1) count_lines(trace) else 0
  }
  count_lines <- function(file) if (file.exists(file)) length(whole_lines(file)) else 0L
  cases <- list(
    "finished chain" = function(dir) function(f) future::resolved(f),
    "running chain" = function(dir) function(f) lines_of_chain_1(dir) >= 200)
  for (case in names(cases)) {
    dir <- used_folder()
    withr::local_options(velquor.before_poll = cut_poll(cases[[case]](dir)))
    out <- run_outcome(fault_run(21, chains = 2, out_dir = dir, overwrite = TRUE))
    expect_nothing_lost(out, dir, 21, paste("a time limit cutting the poll of a", case))
    kept <- if (inherits(out$got, "velquor_fit")) vapply(out$got$chains, `[[`, 0L, "seed")
    stopped <- unlist(regmatches(out$warnings, gregexpr("chain [0-9]+ stopped after [0-9]+", out$warnings)))
    # A chain that went on to its end was kept; none is said to have
    # stopped after all its iterations.
    for (k in 1:2) {
      lines <- count_lines(file.path(dir, sprintf("WGS_mcmc%d.txt", k)))
      if (lines == fault_iter) expect_true((20L + k) %in% kept, label = paste(case, "chain", k))
    }
    expect_false(any(grepl(sprintf("after %d$", fault_iter), stopped)), label = case)
    withr::local_options(velquor.before_poll = NULL)
  }
})
