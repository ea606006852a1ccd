// The .Call routines: queries R makes of the library.  They build R objects
// from plain data only, so that an allocation error (a long jump) skips no
// destructor.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "host/calls.h"
#include "sampler/run_outcome.h"
#include "sampler/trace_file.h"

namespace {

// A file name of the library's pattern `format` for a prefix and a run.
SEXP file_name(SEXP prefix, SEXP run_id, int (*format)(char *, size_t, const char *, int)) {
    // An R double is refused for `run_id`: 3L passes, 3 does not. Both checks come first, so the
    // reads of element 0 below never meet an empty vector or NA.
    if (!Rf_isString(prefix) || XLENGTH(prefix) != 1 || STRING_ELT(prefix, 0) == NA_STRING)
        Rf_error("`prefix` must be a single string");
    if (!Rf_isInteger(run_id) || XLENGTH(run_id) != 1 || INTEGER(run_id)[0] == NA_INTEGER)
        Rf_error("`run_id` must be a single integer");
    const char *p = CHAR(STRING_ELT(prefix, 0));
    const int id = INTEGER(run_id)[0];
    // The first call has no buffer and only measures, in the manner of snprintf; the second writes
    // into len + 1 bytes, the extra one for the terminating null.
    const int len = format(nullptr, 0, p, id);
    // R reclaims this memory when the .Call returns or an error jumps out, so there is nothing to
    // free.
    char *buf = R_alloc(static_cast<size_t>(len) + 1, 1);
    format(buf, static_cast<size_t>(len) + 1, p, id);
    // The prefix's bytes were taken untranslated, so the name carries the prefix's own encoding
    // mark.
    SEXP name = PROTECT(Rf_mkCharLenCE(buf, len, Rf_getCharCE(STRING_ELT(prefix, 0))));
    SEXP out = Rf_ScalarString(name);
    UNPROTECT(1);
    return out;
}

}  // namespace

extern "C" SEXP velquor_trace_name(SEXP prefix, SEXP run_id) {
    return file_name(prefix, run_id, velquor::format_trace_name);
}

extern "C" SEXP velquor_days_name(SEXP prefix, SEXP run_id) {
    return file_name(prefix, run_id, velquor::format_days_name);
}

extern "C" SEXP velquor_cut_lines(SEXP file, SEXP lines) {
    if (!Rf_isString(file) || XLENGTH(file) != 1 || STRING_ELT(file, 0) == NA_STRING)
        Rf_error("`file` must be a single string");
    const double n = Rf_asReal(lines);
    // Written as a negation so that NaN and NA, for which every comparison is false, are refused
    // along with negative numbers. A fraction passes and the cast drops it: 2.7 becomes 2.
    if (!(n >= 0)) Rf_error("`lines` must be a count");
    const char *path = R_ExpandFileName(Rf_translateChar(STRING_ELT(file, 0)));
    return Rf_ScalarLogical(velquor::cut_after_lines(path, static_cast<long long>(n)));
}

namespace {

// A string of the library's (native) encoding, of any length.
SEXP native_string(const std::string &s) {
    // The result is unprotected, so a caller must store it in a protected object before allocating
    // again.
    return Rf_ScalarString(Rf_mkCharLenCE(s.data(), static_cast<int>(s.size()), CE_NATIVE));
}

}  // namespace

extern "C" SEXP velquor_run_outcome(SEXP clear) {
    const velquor::RunOutcome &o = velquor::last_outcome();
    const char *names[] = {"kind",  "message", "file",           "reason",
                           "iterations", "stepsd", "check_iteration", "check_step",
                           "diagnostics", ""};
    // The one protected object here: each new element is attached to it, directly or through
    // `diag`, before the next allocation can trigger a collection.
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_mkString(velquor::outcome_name(o.kind)));
    SET_VECTOR_ELT(out, 1, native_string(o.message));
    SET_VECTOR_ELT(out, 2, native_string(o.file));
    SET_VECTOR_ELT(out, 3, native_string(o.reason));
    SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(o.iterations));
    // Without step sizes the element stays NULL, as Rf_mkNamed left it.
    if (o.has_stepsd) {
        SEXP sd = Rf_allocVector(REALSXP, 4);
        SET_VECTOR_ELT(out, 5, sd);
        for (int k = 0; k < 4; ++k) REAL(sd)[k] = o.stepsd[k];
    }
    SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(o.check_iteration));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(o.check_step));
    const char *diag_names[] = {"message", "count", ""};
    SEXP diag = Rf_mkNamed(VECSXP, diag_names);
    SET_VECTOR_ELT(out, 8, diag);
    const R_xlen_t nd = static_cast<R_xlen_t>(o.diagnostics.size());
    SEXP texts = Rf_allocVector(STRSXP, nd);
    SET_VECTOR_ELT(diag, 0, texts);
    SEXP counts = Rf_allocVector(REALSXP, nd);
    SET_VECTOR_ELT(diag, 1, counts);
    for (R_xlen_t i = 0; i < nd; ++i) {
        const host::DiagnosticCount &d = o.diagnostics[static_cast<std::size_t>(i)];
        SET_STRING_ELT(texts, i, Rf_mkCharLenCE(d.text.data(), static_cast<int>(d.text.size()),
                                                CE_NATIVE));
        REAL(counts)[i] = d.count;
    }
    // Done last because `o` is a reference, not a copy, and so that an allocation error above
    // leaves the outcome uncleared. NA counts as no.
    if (Rf_asLogical(clear) == TRUE) velquor::clear_last_outcome();
    UNPROTECT(1);
    return out;
}
