// The operations the library takes from its host.  In the R package they
// forward to R's C interface (r_host.cpp); the native tests link a scripted
// host instead.  Nothing outside src/host/ includes R's headers.
#ifndef VELQUOR_HOST_H
#define VELQUOR_HOST_H

#include <string>
#include <vector>

namespace host {

void get_rng_state();
void put_rng_state();

// R's contract: runif(a, a) returns a without drawing; b < a or a
// non-finite bound gives NaN without drawing.
double runif(double a, double b);
double rnorm(double mu, double sigma);
double rbeta(double a, double b);
double dexp(double x, double scale, int give_log);

void rprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A diagnostic line (a whole line, with its newline): printed as rprintf
// prints it, or, while diagnostics are counted, counted per distinct text.
void diagnostic(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct DiagnosticCount {
    std::string text;  // without the newline
    double count;
};

// Starts (true) or stops counting diagnostic lines, forgetting any counts.
void count_diagnostics(bool on);
// The counts so far, in the order the texts first came; counting stops.
std::vector<DiagnosticCount> take_diagnostics();

// True when the user asked to interrupt (or a time limit ran out).  Never
// long-jumps.
bool interrupt_requested();

// Raises an error in the host.  R's version long-jumps: call it only from a
// frame that owns nothing.
[[noreturn]] void raise_error(const char *message);

}  // namespace host

#endif
