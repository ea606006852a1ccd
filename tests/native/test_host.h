// A scripted host for the native tests: queues of uniform, normal and beta
// values, a record of every draw asked for, and a captured console.  When a
// queue is empty the host either generates a value from its own seeded
// generator (generator mode) or records an underflow and returns NaN.
#ifndef VELQUOR_TEST_HOST_H
#define VELQUOR_TEST_HOST_H

#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

struct Draw {
    char kind;  // 'u' runif, 'n' rnorm, 'b' rbeta
    double a;
    double b;
    double value;
};

// Forget queues, draws, console, interrupts and error state.
void reset();

// Values handed back as they are by the next calls (runif returns the queued
// value itself, not a value scaled into its range).
void queue_runif(std::initializer_list<double> values);
void queue_rnorm(std::initializer_list<double> values);
void queue_rbeta(std::initializer_list<double> values);

// Once the queues are empty, draw from a seeded generator instead.
void use_generator(uint64_t seed);

const std::vector<Draw> &draws();
std::string draw_kinds();  // e.g. "bbnunu"
bool underflowed();        // a draw was asked for with an empty queue
int rng_gets();
int rng_puts();

const std::string &console();
std::vector<std::string> console_lines();
void clear_console();

// interrupt_requested() answers true from the n-th call on (n >= 1).
void interrupt_at_check(int n);
int interrupt_checks();

// raise_error throws this.
struct HostError {
    std::string message;
};

}  // namespace testhost

#endif
