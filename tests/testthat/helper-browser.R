# Headless Chromium for the report's tests: the path of the browser, or NULL.
find_browser <- function() {
  for (path in c(Sys.getenv("VELQUOR_CHROMIUM"), Sys.which(c("chromium", "chromium-browser")),
                 "/usr/bin/chromium")) {
    if (nzchar(path) && file.exists(path)) return(unname(path))
  }
  NULL
}

# Runs the browser headless over a page with a fresh profile; `what` is
# "--dump-dom" (the rendered DOM is returned) or "--screenshot=<file>".
run_browser <- function(browser, page, what, size = "1280,2000", hash = "") {
  profile <- tempfile("chromium-profile-")
  dir.create(profile)
  on.exit(unlink(profile, recursive = TRUE, force = TRUE))
  args <- c("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            paste0("--user-data-dir=", profile), paste0("--window-size=", size),
            if (identical(unname(Sys.info()[["effective_user"]]), "root")) "--no-sandbox",
            what, paste0("file://", normalizePath(page), hash))
  out <- tempfile()
  status <- suppressWarnings(system2(browser, shQuote(args), stdout = out, stderr = FALSE,
                                     timeout = 90))
  list(status = status, output = if (file.exists(out)) readLines(out, warn = FALSE) else character(0))
}
