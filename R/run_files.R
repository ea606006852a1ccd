# The files of a run. Chains write into a private folder of their run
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

# The traces of a run's chains as they are written, in its private folder
# (none before the run holds its folder).
chain_traces <- function(folder, chains) {
  if (is.null(folder)) character() else file.path(folder$private, trace_name(seq_len(chains)))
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
  made <- create_folder(out_dir)
  if (!dir.exists(out_dir)) {
    input_error(sprintf("cannot create out_dir '%s'%s", out_dir, reason_text(made)))
  }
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
  token <- run_token()
  folder <- list(out_dir = out_dir, token = token,
                 private = file.path(out_dir, paste0(".velquor-run-", token)))
  made <- create_folder(folder$private)
  if (!dir.exists(folder$private)) {
    trace_abort(sprintf("cannot create the run's folder '%s' in out_dir%s", folder$private,
                        reason_text(made)))
  }
  tryCatch(write_manifest(folder, "running", chains, settings),
           error = function(e) {
             unlink(folder$private, recursive = TRUE)
             stop(e)
           })
  # Only a run that holds the folder removes what an earlier one left.
  unlink(file.path(out_dir, c(old, trace_files_in(out_dir, days_name))))
  folder
}

# Creates a folder with its parents; the system's reason when it could not
# (dir.create() gives it only as a warning), else NULL.
create_folder <- function(path) {
  reason <- NULL
  withCallingHandlers(dir.create(path, recursive = TRUE),
                      warning = function(w) {
                        reason <<- c(reason, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  reason
}

reason_text <- function(reason) {
  if (length(reason) == 0) "" else paste0(": ", paste(reason, collapse = "; "))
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
request_stop <- function(folder) file.create(stop_marker(folder))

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

# Another run takes a folder over by writing its own manifest there; a
# manifest that is gone or cannot be read names no other run, and the
# folder is still this run's.
holds_folder <- function(folder) {
  token <- read_manifest(folder$out_dir)$run$token
  is.null(token) || identical(token, folder$token)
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
      # A chain declared lost may only have lost touch (a batch scheduler's
      # status query that failed) and still be writing its trace: out_dir
      # gets a copy of its whole lines, and it goes on writing where
      # nothing reads it.
      moved <- if (identical(runs[[k]]$status, "lost")) {
        copy_whole_lines(from, to)
      } else {
        file.rename(from, to)
      }
      if (moved) {
        runs[[k]]$trace <- to
        if (identical(runs[[k]]$status, "lost")) {
          runs[[k]]$iterations <- as.integer(count_whole_lines(to)$lines)
        }
        if (!is.null(runs[[k]]$condition)) runs[[k]]$condition$trace <- to
      }
      # The days file goes the same way; readers keep the lines both hold.
      days_to <- file.path(folder$out_dir, days_name(k))
      days_moved <- file.exists(days_from) &&
        if (identical(runs[[k]]$status, "lost")) copy_whole_lines(days_from, days_to)
        else file.rename(days_from, days_to)
      if (days_moved) runs[[k]]$days_file <- days_to
    }
    written <- tryCatch(write_manifest(folder, "ended", length(runs), settings, runs),
                        error = identity)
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
  } else if (inherits(written, "error")) {
    stop(written)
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
  text <- manifest_text(run, chain)
  # Readers see the old manifest or the new one, never half of either; a
  # manifest that did not reach the disk whole leaves the old one in place.
  scratch <- paste0(file, ".", folder$token)
  on.exit(unlink(scratch), add = TRUE)
  writer <- test_hook("manifest_writer", write_text_file)
  failed <- tryCatch({
    writer(text, scratch)
    NULL
  }, error = conditionMessage, warning = conditionMessage)
  if (is.null(failed) && !identical(read_text_file(scratch), text)) {
    failed <- "the file written does not read back whole (is the disk full?)"
  }
  if (is.null(failed) && !file.rename(scratch, file)) {
    failed <- sprintf("cannot rename %s to %s", basename(scratch), manifest_name)
  }
  if (!is.null(failed)) {
    message <- sprintf("cannot write the run's manifest %s (%s); the earlier manifest is kept%s",
                       file, failed,
                       if (state == "ended") "; the traces are in out_dir, read_fit() reads them"
                       else "")
    stop(velquor_error("velquor_trace_error", message, file = file, reason = failed))
  }
  invisible(file)
}

# The manifest's text: the run's record, then one record per chain.
manifest_text <- function(run, chain) {
  records <- c(list(run), lapply(seq_len(nrow(chain)), function(k) chain[k, , drop = FALSE]))
  blocks <- vapply(records, function(r) {
    con <- textConnection("out", "w", local = TRUE)
    on.exit(close(con))
    write.dcf(r, con)
    paste(textConnectionValue(con), collapse = "\n")
  }, "")
  paste0(paste(blocks, collapse = "\n\n"), "\n")
}

# Writes text to a file, every write checked: an error when it cannot.
write_text_file <- function(text, file) write_bytes_file(charToRaw(enc2utf8(text)), file)

write_bytes_file <- function(bytes, file) {
  con <- file(file, "wb")
  open <- TRUE
  on.exit(if (open) close(con))
  writeBin(bytes, con)
  flush(con)
  open <- FALSE
  close(con)
  invisible(file)
}

read_text_file <- function(file) {
  size <- file.size(file)
  if (is.na(size)) return(NULL)
  text <- rawToChar(readBin(file, "raw", size))
  Encoding(text) <- "UTF-8"
  text
}

# The whole lines of a trace copied to `to` (through a scratch name, so that
# `to` holds them all or is not there); FALSE when they could not be.
copy_whole_lines <- function(from, to) {
  size <- file.size(from)
  if (is.na(size)) return(FALSE)
  keep <- size - count_whole_lines(from)$cut_bytes
  bytes <- tryCatch(readBin(from, "raw", keep), error = function(e) NULL)
  if (length(bytes) != keep) return(FALSE)
  scratch <- paste0(to, ".part")
  on.exit(unlink(scratch))
  written <- tryCatch({
    write_bytes_file(bytes, scratch)
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  written && identical(file.size(scratch), as.double(keep)) && file.rename(scratch, to)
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

# A chain that did not finish is reported with the whole lines its trace
# holds: the iterations it had finished. Its trace and days file are
# first cut to the iterations both hold (a killed chain's files reach the
# disk a buffer at a time, each its own way); an abandoned chain may still
# be writing, and is left alone.
count_trace_lines <- function(r) {
  if (is.null(r$status) || identical(r$status, "skipped")) return(r)
  if (!identical(r$status, "abandoned")) match_chain_files(r)
  if (is.null(r$iterations) || is.na(r$iterations)) {
    r$iterations <- if (!is.null(r$trace) && file.exists(r$trace)) {
      as.integer(count_whole_lines(r$trace)$lines)
    } else 0L
  }
  r
}

match_chain_files <- function(r) {
  if (is.null(r$trace) || is.null(r$chain) || !file.exists(r$trace)) return(invisible())
  days <- file.path(dirname(r$trace), days_name(r$chain))
  if (!file.exists(days)) return(invisible())
  lines <- min(count_whole_lines(r$trace)$lines, count_whole_lines(days)$lines)
  for (f in c(r$trace, days)) .Call(C_velquor_cut_lines, f, lines)
  invisible()
}
