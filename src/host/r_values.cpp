/*
 * Checks values described as an RValue before they are used as numbers, and answers with an empty
 * string or a message saying what is wrong. r_trace_request puts its three numbers through
 * r_whole_number in turn and stops at the first failure, while r_trace_rows holds a row count to
 * the integer limit. Results are written only after the checks on them have passed.
 */
#include "host/r_values.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace velquor {
namespace {

const char *type_name(RValue::Type t) {
    switch (t) {
    case RValue::Type::Null: return "NULL";
    case RValue::Type::Logical: return "a logical vector";
    case RValue::Type::Integer: return "an integer vector";
    case RValue::Type::Real: return "a double vector";
    case RValue::Type::String: return "a character vector";
    case RValue::Type::Other: break;
    }
    return "a value of another type";
}

std::string text(const char *fmt, const char *name, double v = 0) {
    char buf[256];
    // `v` is passed even when the format has no place for it, since printf functions ignore
    // surplus arguments.
    std::snprintf(buf, sizeof buf, fmt, name, v);
    return buf;
}

}  // namespace

std::string r_whole_number(const RValue &x, const char *name, int min, int *out) {
    if ((x.type != RValue::Type::Integer && x.type != RValue::Type::Real) || x.length != 1) {
        std::string what = type_name(x.type);
        if (x.type != RValue::Type::Null && x.length != 1)
            what += " of length " + std::to_string(x.length);
        return text("`%s` must be one whole number, not ", name) + what + ".";
    }
    const double v = x.first;
    if (std::isnan(v)) return text("`%s` must be one whole number, not NA.", name);
    // An infinity equals its own floor, so the finite test is needed beside the comparison.
    if (!std::isfinite(v) || v != std::floor(v))
        return text("`%s` must be one whole number, not %g.", name, v);
    // The range is tested on the double because converting one beyond int is undefined: 3000000000
    // is refused here, and %.0f shows all its digits.
    if (v < min || v > INT_MAX) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "`%s` must be a whole number from %d to %d, not %.0f.",
                      name, min, INT_MAX, v);
        return buf;
    }
    *out = static_cast<int>(v);
    return std::string();
}

std::string r_trace_request(const RValue &file, const RValue &num_patients, const RValue &burnin,
                            const RValue &thin, const RValue &labels, TraceSelection *keep) {
    if (file.type != RValue::Type::String || file.length != 1 || file.first_na)
        return "`file` must be one string, and not NA.";
    int patients = 0, skip = 0, every = 1;
    std::string why = r_whole_number(num_patients, "num_patients", 0, &patients);
    if (why.empty()) why = r_whole_number(burnin, "burnin", 0, &skip);
    if (why.empty()) why = r_whole_number(thin, "thin", 1, &every);
    if (!why.empty()) return why;
    // The number of labels can be compared only now that `patients` has been checked. With 0
    // patients, a character vector of length 0 passes.
    if (labels.type != RValue::Type::Null &&
        (labels.type != RValue::Type::String || labels.length != patients))
        return "`labels` must be NULL or one string per patient.";
    keep->patients = patients;
    keep->burnin = skip;
    keep->thin = every;
    return std::string();
}

std::string r_trace_rows(long long rows) {
    if (rows < 0 || rows > INT_MAX)
        return "the trace keeps " + std::to_string(rows) +
               " lines, more than the rows of an R matrix.";
    return std::string();
}

}  // namespace velquor
