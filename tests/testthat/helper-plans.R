# Runs the rest of the calling test under plan(multisession), back to
# sequential when it ends; skips the test where workers cannot start.
# Workers load the installed package: it must be the one under test.
local_multisession <- function(workers = 2, env = parent.frame()) {
  skip_on_cran()
  skip_if_not(nzchar(system.file(package = "velquor")), "velquor is not installed")
  started <- tryCatch({
    future::plan(future::multisession, workers = workers)
    TRUE
  }, error = function(e) FALSE)
  withr::defer(future::plan(future::sequential), envir = env)
  skip_if_not(started, "cannot start multisession workers")
}
