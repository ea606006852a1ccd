# The places where the tests reach into a run, all asked through
# test_hook() so that a reader finds them here and nowhere else. Each is
# the option `velquor.<name>`; unset, the hook takes the default given at
# its one call site and the package behaves as shipped.
#   after_sampler    function(k), called in chain k's worker as its part
#                    ends (chain.R), to fail or stall a chain on purpose
#   before_poll      function(future), called before each poll of a
#                    running chain (run_chains.R), to cut a poll short
#   manifest_writer  function(text, file) that writes the run's manifest
#                    (run_files.R), to fail a write part way
#   stop_wait        seconds an interrupted run waits for its running
#                    chains to stop (run_chains.R; 10)
#   block_entries    values in a block of kept iterations that the answers
#                    read at a time (answers_days.R; 2^22), to test blocks
#                    on small fits
#   pair_cells       the most cells of the triangle of pair counts that
#                    clusters() counts natively (answers_days.R; 2^25),
#                    0 to test its blockwise fallback
test_hooks <- c("after_sampler", "before_poll", "manifest_writer", "stop_wait", "block_entries",
                "pair_cells")

test_hook <- function(name, default = NULL) {
  if (!name %in% test_hooks) input_error("no test hook named ", name)
  getOption(paste0("velquor.", name), default)
}
