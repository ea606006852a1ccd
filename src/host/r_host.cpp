// Host layer over R's C interface.
#include "host/host.h"

#include <cstdarg>

#include <R.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>
#include <Rmath.h>

// Rmath.h maps these names onto its own with macros; the host functions
// below must keep theirs.
#undef runif
#undef rnorm
#undef rbeta
#undef dexp

namespace host {

void get_rng_state() { GetRNGstate(); }
void put_rng_state() { PutRNGstate(); }

double runif(double a, double b) { return Rf_runif(a, b); }
double rnorm(double mu, double sigma) { return Rf_rnorm(mu, sigma); }
double rbeta(double a, double b) { return Rf_rbeta(a, b); }
double dexp(double x, double scale, int give_log) {
    return Rf_dexp(x, scale, give_log);
}

void rprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    Rvprintf(format, ap);
    va_end(ap);
}

namespace {
void check_interrupt(void *) { R_CheckUserInterrupt(); }
}  // namespace

bool interrupt_requested() {
    // R_CheckUserInterrupt long-jumps on an interrupt; R_ToplevelExec catches
    // that jump and reports it as FALSE.
    return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

void raise_error(const char *message) { Rf_error("%s", message); }

}  // namespace host
