// How the host turns the values R hands a .Call routine into native ones.
// Nothing here includes R: the host describes each value (its type, length
// and first element) and these rules decide, so that the native tests and
// a fuzz target can drive every case, NA and values beyond the integer
// range included.  R's own callers check their arguments first; these
// rules stand behind them, so that no value reaches the library as a
// number it would trust blindly.
#ifndef VELQUOR_HOST_R_VALUES_H
#define VELQUOR_HOST_R_VALUES_H

#include <string>

#include "host/trace_reader.h"

namespace velquor {

// A value as R hands it over.  For an integer, NA is NaN in `first`; a
// string's first element is not needed, only whether it is NA.
struct RValue {
    enum class Type { Null, Logical, Integer, Real, String, Other };
    Type type = Type::Null;
    long long length = 0;
    double first = 0;     // the first number (Integer, Real, Logical); NaN for NA
    bool first_na = false;  // a String's first element is NA
};

// One whole number from `min` to 2^31 - 1, given as an integer or a double
// of length 1: empty, with the number in *out, or what is wrong with it,
// naming the argument.
std::string r_whole_number(const RValue &x, const char *name, int min, int *out);

// The arguments of read_trace's routine: the file (one string, not NA),
// num_patients (0 or more), burnin (0 or more), thin (1 or more), labels
// (NULL or num_patients strings).  Empty, with *keep filled, or what is
// wrong.
std::string r_trace_request(const RValue &file, const RValue &num_patients, const RValue &burnin,
                            const RValue &thin, const RValue &labels, TraceSelection *keep);

// The kept rows of a trace as the rows of R's matrices, whose extents are
// R integers.  Empty when they fit.
std::string r_trace_rows(long long rows);

}  // namespace velquor

#endif
