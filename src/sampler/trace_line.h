// One trace line as text, formatted into a buffer that the trace file then
// writes with one call.  The bytes are those of printf with the formats of
// the trace: "%.8f\t" for each parameter, "%d\t%d\t%d\t%.6f" for the counts
// and log-likelihood, "\t%d" for every source and then every group, and a
// newline.
#ifndef VELQUOR_SAMPLER_TRACE_LINE_H
#define VELQUOR_SAMPLER_TRACE_LINE_H

#include <cstddef>
#include <vector>

#include "velquor.h"

namespace velquor {

// Writes the line at the start of `line` (grown as needed) and returns its
// length.
std::size_t format_trace_line(std::vector<char> &line, const double *params, int n_imports,
                              int n_acq, int n_groups, double ll, const augrec *arr, int n);

// A line of the days file: every patient's coltime as "%d", tab-separated,
// and a newline (a ward of no patient writes an empty line).
std::size_t format_days_line(std::vector<char> &line, const augrec *arr, int n);

}  // namespace velquor

#endif
