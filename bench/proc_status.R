# A field of /proc/self/status in MB (VmHWM: peak resident set, VmRSS: now);
# sourced by the memory benchmarks.
status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+) kB.*$", "\\1", line)) / 1024
}
