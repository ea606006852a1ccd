// The library's sources live in the subsystem folders (host/, ward/,
// likelihood/, proposal/, sampler/; see Makevars).  R CMD check expects a
// source file at the top of src/: this is it, and it holds nothing else.
