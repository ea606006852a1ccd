# The folder of a run. Chains write into a private folder of their run
# (`.velquor-run-<token>` in out_dir) and only the run that holds out_dir
# moves their traces and days files to the names users read
# (`WGS_mcmck.txt`, `WGS_daysk.txt`) when it ends. So a trace left by an
# earlier run, by a run going on beside this one, or by a chain that went
# on after its run gave up on it, can never be taken for one of this run's
# chains. A manifest in out_dir names the run that holds the folder, the
# seed of each chain with its trace and days file and, once the run has
# ended, what became of each chain.

manifest_name <- "velquor-run.dcf"
trace_name <- function(k) {
  vapply(k, function(i) basename(trace_file_name("", i)), "", USE.NAMES = FALSE)
}
days_name <- function(k) {
  vapply(k, function(i) basename(days_file_name("", i)), "", USE.NAMES = FALSE)
}

# The trace files of any chain in `dir`: trace_name() with any number (or
# the days files, with `name` days_name).
trace_files_in <- function(dir, name = trace_name) {
  parts <- strsplit(name(0L), "0", fixed = TRUE)[[1]]
  files <- list.files(dir)
  number <- substr(files, nchar(parts[1]) + 1L, nchar(files) - nchar(parts[2]))
  files[startsWith(files, parts[1]) & endsWith(files, parts[2]) & grepl("^[0-9]+$", number)]
}

# A token no other run has: this process, this moment and a random part
# that does not come from (nor disturb) R's random numbers.
run_token <- function() {
  sprintf("%s-%d-%s", format(Sys.time(), "%Y%m%d-%H%M%OS3"), Sys.getpid(),
          sub("^file", "", basename(tempfile())))
}

# Takes out_dir for a new run, refusing a folder that holds the traces of
# an earlier run, or a run still going on, unless `overwrite` is TRUE.
# Returns the run's folder: where its chains write and how it is marked.
claim_run_folder <- function(out_dir, overwrite, chains, settings) {
  dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
  if (!dir.exists(out_dir)) input_error(sprintf("cannot create out_dir '%s'", out_dir))
  out_dir <- normalizePath(out_dir)
  old <- sort(trace_files_in(out_dir))
  holder <- read_manifest(out_dir)
  if (!overwrite) {
    if (length(old) > 0) {
      input_error(sprintf("out_dir '%s' holds the traces of an earlier run (%s%s); give overwrite = TRUE to replace them, or choose another out_dir",
                          out_dir, paste(utils::head(old, 4), collapse = ", "),
                          if (length(old) > 4) ", ..." else ""))
    }
    if (identical(holder$run$state, "running") && holder_alive(holder$run)) {
      input_error(sprintf("out_dir '%s' is in use by a run started at %s (process %s on %s); give overwrite = TRUE to take it over, or choose another out_dir",
                          out_dir, holder$run$started, holder$run$process, holder$run$host))
    }
  }
  unlink(file.path(out_dir, c(old, trace_files_in(out_dir, days_name))))
  token <- run_token()
  folder <- list(out_dir = out_dir, token = token,
                 private = file.path(out_dir, paste0(".velquor-run-", token)))
  dir.create(folder$private)
  write_manifest(folder, "running", chains, settings)
  folder
}

# A run on this machine whose process has gone (say, killed) holds its
# folder no more.
holder_alive <- function(run) {
  if (!identical(run$host, Sys.info()[["nodename"]])) return(TRUE)
  pid <- suppressWarnings(as.integer(run$process))
  # A run of this process that is not on its way is over.
  is.na(pid) || (pid != Sys.getpid() && isTRUE(tools::pskill(pid, 0L)))
}

# The run's stop request: chains not yet started see it and do not start.
stop_marker <- function(folder) file.path(folder$private, "stop")

# A chain says where it runs, so that an interrupted run can stop it.
chain_pid_file <- function(folder, k) file.path(folder$private, sprintf("chain%d.pid", k))

write_chain_pid <- function(folder, k) {
  writeLines(c(Sys.getpid(), Sys.info()[["nodename"]]), chain_pid_file(folder, k))
}

# What became of a chain, as its worker left it: the value its future
# hands on. Written whole or not at all, before the chain's process file
# goes, so that a session that could not read that value reads this.
chain_result_file <- function(folder, k) file.path(folder$private, sprintf("chain%d.rds", k))

write_chain_result <- function(folder, k, value) {
  file <- chain_result_file(folder, k)
  scratch <- paste0(file, ".part")
  saveRDS(value, scratch)
  file.rename(scratch, file)
}

# NULL until the chain's worker has left its result.
read_chain_result <- function(folder, k) {
  file <- chain_result_file(folder, k)
  if (!file.exists(file)) return(NULL)
  tryCatch(readRDS(file), error = function(e) NULL)
}

# The local processes of the chains that have started and not yet ended.
running_chain_pids <- function(folder, chains) {
  pids <- integer()
  for (k in chains) {
    file <- chain_pid_file(folder, k)
    # A warning handler that ends readLines() as it fails to open a file
    # leaves the connection behind: one fewer each time, until none is left.
    info <- if (file.exists(file)) {
      tryCatch(suppressWarnings(readLines(file, warn = FALSE)), error = function(e) NULL)
    }
    if (length(info) == 2 && identical(info[2], Sys.info()[["nodename"]])) {
      pids <- c(pids, as.integer(info[1]))
    }
  }
  setdiff(pids[!is.na(pids)], Sys.getpid())
}

holds_folder <- function(folder) {
  identical(read_manifest(folder$out_dir)$run$token, folder$token)
}

# Moves the traces of this run's chains to their names in out_dir and
# writes what became of each chain in the manifest. A run whose folder was
# taken over by another (overwrite = TRUE) leaves its traces where they are.
# Returns the runs with their traces where they now are.
settle_run_folder <- function(folder, runs, settings) {
  unlink(c(chain_pid_file(folder, seq_along(runs)), chain_result_file(folder, seq_along(runs))))
  held <- holds_folder(folder)
  if (held) {
    for (k in seq_along(runs)) {
      from <- runs[[k]]$trace
      # An abandoned chain may still be writing: its trace stays private.
      if (is.null(from) || !file.exists(from) || identical(runs[[k]]$status, "abandoned")) next
      # The days file is written beside the trace, line for line.
      days_from <- file.path(dirname(from), days_name(k))
      to <- file.path(folder$out_dir, trace_name(k))
      if (file.rename(from, to)) {
        runs[[k]]$trace <- to
        if (!is.null(runs[[k]]$condition)) runs[[k]]$condition$trace <- to
      }
      days_to <- file.path(folder$out_dir, days_name(k))
      if (file.exists(days_from) && file.rename(days_from, days_to)) runs[[k]]$days_file <- days_to
    }
    write_manifest(folder, "ended", length(runs), settings, runs)
  }
  unlink(stop_marker(folder))
  # Empty once every chain has ended and handed on its trace; a chain that
  # could not be stopped keeps writing there, where nothing reads it.
  if (length(list.files(folder$private, all.files = TRUE, no.. = TRUE)) == 0) {
    unlink(folder$private, recursive = TRUE)
  }
  if (!held) {
    warning(sprintf("out_dir '%s' was taken over by another run; this run's traces stay in %s",
                    folder$out_dir, folder$private), call. = FALSE)
  }
  runs
}

write_manifest <- function(folder, state, chains, settings, runs = NULL) {
  run <- data.frame(token = folder$token, state = state,
                    started = format(Sys.time(), "%Y-%m-%d %H:%M:%S %Z"),
                    process = Sys.getpid(), host = Sys.info()[["nodename"]],
                    chains = chains, iter = settings$iter, n_aug = settings$n_aug,
                    genetic_model = settings$genetic_model, augmode = settings$augmode,
                    kernel = settings$kernel, burnin = settings$burnin,
                    thin = settings$thin)
  chain <- data.frame(chain = seq_len(chains), seed = settings$seed + seq_len(chains) - 1L,
                      trace = trace_name(seq_len(chains)), days = days_name(seq_len(chains)))
  if (!is.null(runs)) {
    run$started <- read_manifest(folder$out_dir)$run$started
    chain$state <- vapply(runs, manifest_state, "")
    # The iterations both files hold: a chain cut short may have written a
    # line more of one than of the other.
    chain$lines <- vapply(runs, function(r) {
      if (is.null(r$trace) || !file.exists(r$trace)) return(0)
      lines <- count_whole_lines(r$trace)$lines
      if (!is.null(r$days_file) && file.exists(r$days_file)) {
        lines <- min(lines, count_whole_lines(r$days_file)$lines)
      }
      lines
    }, 0)
  }
  file <- file.path(folder$out_dir, manifest_name)
  scratch <- paste0(file, ".", folder$token)
  con <- file(scratch, "w")
  open <- TRUE
  on.exit(if (open) close(con))
  write.dcf(run, con)
  for (k in seq_len(chains)) {
    cat("\n", file = con)
    write.dcf(chain[k, , drop = FALSE], con)
  }
  close(con)
  open <- FALSE
  # Readers see the old manifest or the new one, never half of either.
  on.exit(unlink(scratch), add = TRUE)
  file.rename(scratch, file)
}

manifest_state <- function(r) if (is.null(r$status)) "finished" else r$status

# The manifest of out_dir: the run that holds it and its chains (NULL
# fields when there is none or it cannot be read).
read_manifest <- function(out_dir) {
  file <- file.path(out_dir, manifest_name)
  records <- tryCatch(if (file.exists(file)) read.dcf(file) else NULL,
                      error = function(e) NULL, warning = function(w) NULL)
  if (is.null(records) || !"token" %in% colnames(records)) return(list(run = list()))
  run <- records[!is.na(records[, "token"]), , drop = FALSE]
  chains <- records[is.na(records[, "token"]), , drop = FALSE]
  list(run = as.list(run[1, !is.na(run[1, ])]),
       chains = as.data.frame(chains[, colSums(!is.na(chains)) > 0, drop = FALSE]))
}
