/*
 * Stands in for the host that the code under test calls, with one shared state object behind both
 * namespaces. A draw takes the front of its own queue, falls back to the seeded generator if that
 * is switched on, and otherwise flags an underflow and gives NaN; it is then logged in call order.
 * Console text collects in a string, and interrupt checks and generator gets and puts are counted.
 * A test calls reset first, queues values or seeds the generator, runs its code and then reads the
 * state back. Nothing here is locked, so calls must come from one thread at a time.
 */
#include "test_host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <limits>
#include <random>

#include "host/diagnostic_counts.h"
#include "host/host.h"

namespace testhost {
namespace {

struct State {
    std::deque<double> unif, norm, beta;
    std::vector<Draw> draws;
    std::string console;
    bool generator = false;
    bool underflow = false;
    std::mt19937_64 gen{1};
    int gets = 0, puts = 0;
    int interrupt_at = 0, checks = 0;
};

State &state() {
    static State s;
    return s;
}

// ok tells an empty queue from a queued 0.0. A queued NaN comes back with ok true, so it does not
// count as an underflow.
double next(std::deque<double> &q, bool &ok) {
    ok = !q.empty();
    if (!ok) return 0.0;
    double v = q.front();
    q.pop_front();
    return v;
}

double unit() {
    return std::generate_canonical<double, 53>(state().gen);
}

double gen_gamma(double shape) {
    std::gamma_distribution<double> g(shape, 1.0);
    return g(state().gen);
}

}  // namespace

void reset() {
    // Replacing the whole State also ends generator mode and a pending interrupt. The diagnostics
    // switch lives outside State and must be turned off by itself.
    state() = State();
    host::count_diagnostics(false);
}

// Appends, so a second call adds to what is still waiting.
void queue_runif(std::initializer_list<double> v) {
    state().unif.insert(state().unif.end(), v);
}
void queue_rnorm(std::initializer_list<double> v) {
    state().norm.insert(state().norm.end(), v);
}
void queue_rbeta(std::initializer_list<double> v) {
    state().beta.insert(state().beta.end(), v);
}

void use_generator(uint64_t seed) {
    state().generator = true;
    state().gen.seed(seed);
}

const std::vector<Draw> &draws() { return state().draws; }

std::string draw_kinds() {
    std::string s;
    for (const Draw &d : state().draws) s += d.kind;
    return s;
}

bool underflowed() { return state().underflow; }
int rng_gets() { return state().gets; }
int rng_puts() { return state().puts; }

const std::string &console() { return state().console; }

std::vector<std::string> console_lines() {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : state().console) {
        // A newline closes a line, even an empty one: "a\n\nb" gives "a", "" and "b", while "a\n"
        // gives just "a".
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

void clear_console() { state().console.clear(); }

void interrupt_at_check(int n) { state().interrupt_at = n; }
int interrupt_checks() { return state().checks; }

}  // namespace testhost

namespace host {

using testhost::Draw;
using testhost::state;

void get_rng_state() { ++state().gets; }
void put_rng_state() { ++state().puts; }

double runif(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || b < a)
        return std::numeric_limits<double>::quiet_NaN();
    // Like the bad ranges above, equal bounds leave the queue and the log untouched, so a value
    // queued for such a call goes to the next one.
    if (a == b) return a;  // R draws nothing here
    bool ok;
    double v = testhost::next(state().unif, ok);
    if (!ok) {
        if (state().generator) {
            // Rounding can land on b although the unit value is below 1: with a = 1 and b the next
            // double up, a unit value of 0.75 gives b. Drawing again keeps v below b.
            do {
                v = a + (b - a) * testhost::unit();
            } while (v >= b);
        } else {
            state().underflow = true;
            v = std::numeric_limits<double>::quiet_NaN();
        }
    }
    state().draws.push_back(Draw{'u', a, b, v});
    return v;
}

double rnorm(double mu, double sigma) {
    bool ok;
    double v = testhost::next(state().norm, ok);
    if (!ok) {
        if (state().generator) {
            // Made anew for each call, so no spare value cached by the distribution outlives a
            // reset or a new seed.
            std::normal_distribution<double> nd(0.0, 1.0);
            v = mu + sigma * nd(state().gen);
        } else {
            state().underflow = true;
            v = std::numeric_limits<double>::quiet_NaN();
        }
    }
    state().draws.push_back(Draw{'n', mu, sigma, v});
    return v;
}

double rbeta(double a, double b) {
    bool ok;
    double v = testhost::next(state().beta, ok);
    if (!ok) {
        if (state().generator && a > 0 && b > 0 && std::isfinite(a) &&
            std::isfinite(b)) {
            // Two gamma values of unit scale give a beta value as x / (x + y); x = 1 and y = 3
            // give 0.25.
            double x = testhost::gen_gamma(a), y = testhost::gen_gamma(b);
            v = x / (x + y);
        } else if (state().generator) {
            // Bad shapes in generator mode give NaN without an underflow, since no scripted value
            // was lacking.
            v = std::numeric_limits<double>::quiet_NaN();
        } else {
            state().underflow = true;
            v = std::numeric_limits<double>::quiet_NaN();
        }
    }
    state().draws.push_back(Draw{'b', a, b, v});
    return v;
}

// Same arithmetic as R's dexp.
double dexp(double x, double scale, int give_log) {
    if (std::isnan(x) || std::isnan(scale)) return x + scale;
    if (scale <= 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x < 0.)
        return give_log ? -std::numeric_limits<double>::infinity() : 0.0;
    // The log is worked out directly because exp underflows: x = 1000 with scale 1 gives -1000,
    // where log(exp(-1000)) would be minus infinity.
    return give_log ? (-x / scale) - std::log(scale) : std::exp(-x / scale) / scale;
}

namespace {

void append_console(const char *format, va_list ap) {
    va_list ap2;
    // Each vsnprintf pass uses up its argument list, so the measuring pass and the writing pass
    // both work on a copy of ap.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap2);
    va_end(ap2);
    if (n > 0) {
        // The extra byte is for the terminator that vsnprintf writes; the resize below drops it
        // again.
        std::string buf(static_cast<size_t>(n) + 1, '\0');
        va_copy(ap2, ap);
        std::vsnprintf(&buf[0], buf.size(), format, ap2);
        va_end(ap2);
        buf.resize(static_cast<size_t>(n));
        state().console += buf;
    }
}

}  // namespace

void rprintf(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    append_console(format, ap);
    va_end(ap);
}

void diagnostic(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    if (counting_diagnostics())
        count_diagnostic(format, ap);
    else
        append_console(format, ap);
    va_end(ap);
}

bool interrupt_requested() {
    // Counted before the test, so this call is included: with interrupt_at 2 the answers are
    // false, true, true. An interrupt_at of 0 never interrupts.
    ++state().checks;
    return state().interrupt_at > 0 && state().checks >= state().interrupt_at;
}

void raise_error(const char *message) {
    throw testhost::HostError{message};
}

}  // namespace host
