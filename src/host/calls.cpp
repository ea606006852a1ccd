// The .Call routines: queries R makes of the library.  They build R objects
// from plain data only, so that an allocation error (a long jump) skips no
// destructor.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "host/calls.h"
#include "sampler/trace_file.h"

extern "C" SEXP velquor_trace_name(SEXP prefix, SEXP run_id) {
    if (!Rf_isString(prefix) || XLENGTH(prefix) != 1 || STRING_ELT(prefix, 0) == NA_STRING)
        Rf_error("`prefix` must be a single string");
    if (!Rf_isInteger(run_id) || XLENGTH(run_id) != 1 || INTEGER(run_id)[0] == NA_INTEGER)
        Rf_error("`run_id` must be a single integer");
    const char *p = CHAR(STRING_ELT(prefix, 0));
    const int id = INTEGER(run_id)[0];
    const int len = velquor::format_trace_name(nullptr, 0, p, id);
    char *buf = R_alloc(static_cast<size_t>(len) + 1, 1);
    velquor::format_trace_name(buf, static_cast<size_t>(len) + 1, p, id);
    SEXP name = PROTECT(Rf_mkCharLenCE(buf, len, Rf_getCharCE(STRING_ELT(prefix, 0))));
    SEXP out = Rf_ScalarString(name);
    UNPROTECT(1);
    return out;
}
