// Host layer over R's C interface.
#include "host/host.h"
#include "velquor.h"

#include "host/diagnostic_counts.h"

#include <chrono>
#include <cstdarg>

#include <R.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>
#include <R_ext/GraphicsEngine.h>  // R_interrupts_suspended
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

namespace {

struct Print {
    const char *format;
    va_list *args;
};

void print(void *data) {
    Print *p = static_cast<Print *>(data);
    Rvprintf(p->format, *p->args);
}

// Rvprintf checks for interrupts every hundred calls and can fail on a
// broken sink; neither may jump across the run's frames.  With interrupts
// suspended an interrupt (or time limit) waits for interrupt_requested();
// R_ToplevelExec stops any other jump here.
void vprint_guarded(const char *format, va_list *ap) {
    const Rboolean suspended = R_interrupts_suspended;
    R_interrupts_suspended = TRUE;
    Print p{format, ap};
    R_ToplevelExec(print, &p);
    R_interrupts_suspended = suspended;
}

}  // namespace

void rprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vprint_guarded(format, &ap);
    va_end(ap);
}

void diagnostic(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    if (counting_diagnostics())
        count_diagnostic(format, ap);
    else
        vprint_guarded(format, &ap);
    va_end(ap);
}

namespace {

// R_CheckUserInterrupt long-jumps on a user interrupt and raises an error
// when a time limit has run out.  The error is caught here, so that R does
// not print it (the run reports the stop itself); the jump of an interrupt
// ends at R_ToplevelExec.  The frames in between own nothing.
SEXP check_body(void *) {
    R_CheckUserInterrupt();
    return R_NilValue;
}

SEXP on_time_limit(SEXP, void *stopped) {
    *static_cast<bool *>(stopped) = true;
    return R_NilValue;
}

void check_interrupt(void *stopped) {
    R_tryCatchError(check_body, nullptr, on_time_limit, stopped);
}

// The check evaluates R code (a few microseconds), so it runs at most this
// often; an interrupt still takes effect well within a second.
constexpr auto kCheckEvery = std::chrono::milliseconds(50);

// Set while a caller holds R's interrupts back around the sampler only to
// keep the moments before and after it whole: the sampler still stops at
// an interrupt or a time limit, between two iterations.
bool see_held_interrupts = false;

}  // namespace

bool interrupt_requested() {
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kCheckEvery) return false;
    last = now;
    bool stopped = false;
    const Rboolean suspended = R_interrupts_suspended;
    if (see_held_interrupts) R_interrupts_suspended = FALSE;
    const bool jumped = R_ToplevelExec(check_interrupt, &stopped) == FALSE;
    R_interrupts_suspended = suspended;
    return jumped || stopped;
}

void raise_error(const char *message) { Rf_error("%s", message); }

}  // namespace host

extern "C" void velquor_see_held_interrupts(int *see) {
    const bool before = host::see_held_interrupts;
    host::see_held_interrupts = *see != 0;
    *see = before ? 1 : 0;
}
