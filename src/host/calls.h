// The .Call routines of the R package (registered in init.cpp).
#ifndef VELQUOR_HOST_CALLS_H
#define VELQUOR_HOST_CALLS_H

#include <Rinternals.h>

extern "C" {

// The trace file's name for a path prefix (a string) and a run number.
SEXP velquor_trace_name(SEXP prefix, SEXP run_id);

}

#endif
