// The count of diagnostic lines per distinct text, kept while a chain's part
// of velquor_mcmc() runs: a ward can make one line recur millions of times
// per iteration, and the user needs each text once with how often it came.
// Both hosts (R's and the native tests') count through this; it includes no
// R header.
#ifndef VELQUOR_HOST_DIAGNOSTIC_COUNTS_H
#define VELQUOR_HOST_DIAGNOSTIC_COUNTS_H

#include <cstdarg>

namespace host {

// True while diagnostic lines are counted instead of printed.
bool counting_diagnostics();

// Counts one line of `format` with its arguments.  Never throws: a line that
// cannot be stored goes to the last bucket.
void count_diagnostic(const char *format, va_list args) noexcept;

}  // namespace host

#endif
