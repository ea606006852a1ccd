# Runs a fixed set of velquor_mcmc() and continue_mcmc() calls with the
# velquor installed in a given library and writes everything they leave
# behind to a folder: traces, days files, manifests (less the fields of the
# moment: token, start time, process), console, warnings and conditions,
# the fits, and .Random.seed after each call. Two builds that give the same
# folder (diff -r) run the same chains.
#
#   Rscript bench/run_identity.R <library> <output folder>
#
# The runs write under one fixed folder (/tmp/velquor-run-identity), so that
# the paths printed and kept in the fits are the same for every build: run
# one build at a time.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: Rscript bench/run_identity.R <library> <output folder>")
lib <- normalizePath(args[[1]])
out <- args[[2]]
.libPaths(c(lib, .libPaths()))
Sys.setenv(R_LIBS = paste(c(lib, Sys.getenv("R_LIBS")), collapse = .Platform$path.sep))
suppressPackageStartupMessages(library(velquor, lib.loc = lib))
stopifnot(identical(dirname(system.file(package = "velquor")), lib))

unlink(out, recursive = TRUE)
dir.create(out, recursive = TRUE)
work <- "/tmp/velquor-run-identity"
unlink(work, recursive = TRUE)
dir.create(work)
work <- normalizePath(work)

data <- ward_example$data
interrupt_after <- function(checks) {
  invisible(.C(asNamespace("velquor")$C_velquor_interrupt_after, as.integer(checks)))
}

# The files of a run's folder (its subfolders too), the manifest without
# the fields that name the moment.
keep_folder <- function(dir, to) {
  files <- list.files(dir, recursive = TRUE, all.files = TRUE)
  for (f in files) {
    dest <- file.path(to, "files", f)
    dir.create(dirname(dest), recursive = TRUE, showWarnings = FALSE)
    if (basename(f) == "velquor-run.dcf") {
      lines <- readLines(file.path(dir, f))
      writeLines(lines[!grepl("^(token|started|process):", lines)], dest)
    } else {
      file.copy(file.path(dir, f), dest)
    }
  }
}

# The private folder's name holds the run's token, which names the moment.
untoken <- function(x) gsub("\\.velquor-run-[0-9.-]+-[0-9]+-[0-9a-f]+", ".velquor-run-TOKEN", x)

# One call: its value (or condition), console, warnings and the session's
# random-number state after it.
record <- function(name, expr, dir = NULL) {
  to <- file.path(out, name)
  dir.create(to)
  set.seed(99)
  warnings <- character()
  value <- NULL
  console <- utils::capture.output(
    value <- tryCatch(withCallingHandlers(expr, warning = function(w) {
      warnings <<- c(warnings, paste(class(w)[1], conditionMessage(w)))
      invokeRestart("muffleWarning")
    }), velquor_interrupt = function(cond) cond, error = function(e) e))
  writeLines(untoken(console), file.path(to, "console.txt"))
  writeLines(untoken(warnings), file.path(to, "warnings.txt"))
  writeLines(format(get(".Random.seed", envir = globalenv())), file.path(to, "rng.txt"))
  if (inherits(value, "condition")) {
    writeLines(untoken(c(class(value), conditionMessage(value),
                 utils::capture.output(str(unclass(value)[setdiff(names(value), c("message", "call"))])))),
               file.path(to, "condition.txt"))
  } else {
    # The fit whole, and its parts one by one to see where two builds differ.
    for (k in seq_along(value$chains)) {
      value$chains[[k]]$console <- untoken(value$chains[[k]]$console)
    }
    saveRDS(value, file.path(to, "fit.rds"), version = 3, compress = FALSE)
    for (k in seq_along(value$chains)) {
      ch <- value$chains[[k]]
      writeLines(utils::capture.output(str(ch[setdiff(names(ch), "console")], vec.len = 6)),
                 file.path(to, sprintf("chain%d.txt", k)))
      writeLines(as.character(ch$console), file.path(to, sprintf("chain%d-console.txt", k)))
    }
    writeLines(utils::capture.output(str(value$settings), print(value$diagnostics)),
               file.path(to, "settings.txt"))
  }
  if (!is.null(dir) && dir.exists(dir)) keep_folder(dir, to)
  cat(sprintf("%-28s %s\n", name, if (inherits(value, "condition")) class(value)[1] else "fit"))
  invisible(value)
}

run <- function(name, ...) {
  dir <- file.path(work, name)
  record(name, velquor_mcmc(data, out_dir = dir, ...), dir)
}
more <- function(name, fit, iter, ...) {
  record(name, continue_mcmc(fit, iter, ...), fit$settings$out_dir)
}

future::plan(future::sequential)
a <- run("seq-exact-IS", iter = 250, n_aug = 20, chains = 2, seed = 3)
b <- run("seq-reference-TD", iter = 250, n_aug = 8, chains = 2, seed = 5, kernel = "reference",
         genetic_model = "TD", quiet = TRUE)
c0 <- run("seq-exact-none-walk", iter = 120, n_aug = 10, chains = 1, seed = 11,
          genetic_model = "none", sampler = velquor_sampler("walk"), print_exp = 1)
d0 <- run("seq-exact-TD-warmup", iter = 300, n_aug = 35, chains = 3, seed = 2, quiet = TRUE,
          genetic_model = "TD", sampler = velquor_sampler(warmup = 200), burnin = 50, thin = 2)
more("seq-exact-IS-more", a, 150)
more("seq-reference-TD-more", b, 150, quiet = TRUE)
more("seq-exact-TD-warmup-more", d0, 100, quiet = TRUE)
record("seq-refused-overwrite", velquor_mcmc(data, iter = 10, chains = 1, quiet = TRUE,
                                             out_dir = a$settings$out_dir))
record("seq-refused-fit", velquor_mcmc(a, iter = 10))
record("seq-refused-overwrite-NA", velquor_mcmc(data, iter = 10, overwrite = NA))
record("seq-refused-more-overwrite-NA", continue_mcmc(a, 10, overwrite = NA))
record("seq-refused-more-iter", continue_mcmc(a, 0))
damaged <- a
damaged$chains[[2]]$carry$iteration <- 7
record("seq-refused-more-damaged", continue_mcmc(damaged, 10))

# Interrupted: chain 1 finishes (49 checks), chain 2 stops at its 26th,
# chain 3 never starts; then the finished chain is continued, and a
# continuation is interrupted in turn.
interrupt_after(75)
cut <- run("seq-interrupted", iter = 50, n_aug = 5, chains = 3, seed = 1, quiet = TRUE)
interrupt_after(0)
resumed <- more("seq-interrupted-resumed", cut, 60, quiet = TRUE)
interrupt_after(20)
more("seq-resumed-interrupted", resumed, 40, quiet = TRUE, overwrite = TRUE)
interrupt_after(10)
run("seq-interrupted-none-left", iter = 50, n_aug = 5, chains = 2, seed = 1, quiet = TRUE)
interrupt_after(0)

started <- tryCatch({
  future::plan(future::multisession, workers = 2)
  TRUE
}, error = function(e) FALSE)
if (started) {
  e <- run("multi-exact-TD", iter = 250, n_aug = 20, chains = 3, seed = 3, genetic_model = "TD")
  f <- run("multi-reference-IS", iter = 250, n_aug = 8, chains = 2, seed = 5,
           kernel = "reference", quiet = TRUE)
  more("multi-exact-TD-more", e, 150)
  more("multi-reference-IS-more", f, 150, quiet = TRUE)
  # A fit made under one plan continued under another.
  future::plan(future::sequential)
  more("seq-from-multi-more", e, 80, quiet = TRUE, overwrite = TRUE)
} else {
  cat("multisession workers could not start: those cases are left out\n")
}
future::plan(future::sequential)
unlink(work, recursive = TRUE)
