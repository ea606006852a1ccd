// The host's rules for the values R hands its routines: NA, values beyond
// the integer range, fractions, vectors and wrong types are refused with a
// message naming the argument, before any of them reaches the library.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "host/r_values.h"

namespace {

using velquor::RValue;
using Type = RValue::Type;

// The type tag is set apart from the number, so an integer NA can be posed as NaN tagged
// Type::Integer. A length other than 1 stands for a vector, of which only the first element is
// carried.
RValue number(double v, Type t = Type::Real, long long length = 1) {
    RValue x;
    x.type = t;
    x.length = length;
    x.first = v;
    return x;
}

// Carries no text, only the type, the length and whether the first element is NA.
RValue string(long long length = 1, bool na = false) {
    RValue x;
    x.type = Type::String;
    x.length = length;
    x.first_na = na;
    return x;
}

// `expected` is read only when `refusal` is empty; the refused rows fill it with 0.
struct WholeCase {
    RValue value;
    int min;
    const char *refusal;  // empty when accepted
    int expected;
};

// Two refusals are told apart. A single whole number outside the range gets the message that
// spells out the range, starting at the case's own minimum, so 0 passes with minimum 0 and fails
// with minimum 1. A fraction, an infinity, NA, a wrong length or a wrong type gets the "one whole
// number" message. The upper edge is tried on both sides: 2147483647 is taken, 2147483648 is not.
TEST(RValues, WholeNumbersInRangeAreTakenAndEverythingElseRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const WholeCase cases[] = {
        {number(3), 0, "", 3},
        {number(7, Type::Integer), 1, "", 7},
        {number(2147483647.0), 0, "", INT_MAX},
        {number(0), 0, "", 0},
        {number(0), 1, "`x` must be a whole number from 1 to 2147483647, not 0.", 0},
        {number(-1), 0, "`x` must be a whole number from 0 to 2147483647, not -1.", 0},
        {number(2147483648.0), 0, "`x` must be a whole number from 0 to 2147483647, not 2147483648.", 0},
        {number(1e10), 1, "`x` must be a whole number from 1 to 2147483647, not 10000000000.", 0},
        {number(inf), 1, "`x` must be one whole number, not inf.", 0},
        {number(-inf), 0, "`x` must be one whole number, not -inf.", 0},
        {number(std::nan("")), 0, "`x` must be one whole number, not NA.", 0},
        {number(std::nan(""), Type::Integer), 0, "`x` must be one whole number, not NA.", 0},
        {number(2.5), 0, "`x` must be one whole number, not 2.5.", 0},
        {number(1, Type::Real, 2), 0, "`x` must be one whole number, not a double vector of length 2.", 0},
        {number(1, Type::Integer, 0), 0, "`x` must be one whole number, not an integer vector of length 0.", 0},
        {number(1, Type::Logical), 0, "`x` must be one whole number, not a logical vector.", 0},
        {string(), 0, "`x` must be one whole number, not a character vector.", 0},
        {RValue{}, 0, "`x` must be one whole number, not NULL.", 0},
    };
    for (const WholeCase &c : cases) {
        // No case expects -99, so finding it afterwards shows that nothing was written, which a
        // start of 0 could not tell from an accepted 0.
        int out = -99;
        const std::string why = velquor::r_whole_number(c.value, "x", c.min, &out);
        EXPECT_EQ(why, c.refusal) << c.value.first;
        if (why.empty()) EXPECT_EQ(out, c.expected);
        else EXPECT_EQ(out, -99) << "a refused value is not written";
    }
}

// The accepted calls come first: two labels for two patients, then NULL labels with a burn-in of
// 0. The refused rows follow.
TEST(RValues, ATraceRequestNamesTheArgumentThatIsWrong) {
    velquor::TraceSelection keep;
    EXPECT_EQ(velquor::r_trace_request(string(), number(2), number(5), number(3), string(2), &keep), "");
    EXPECT_EQ(keep.patients, 2);
    EXPECT_EQ(keep.burnin, 5);
    EXPECT_EQ(keep.thin, 3);
    EXPECT_EQ(velquor::r_trace_request(string(), number(2), number(0), number(1), RValue{}, &keep), "");

    // Each row changes one argument of the second accepted call, so the name in the message can
    // only be that argument's. Three labels fail because there are two patients.
    struct Bad {
        RValue file, patients, burnin, thin, labels;
        const char *starts;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Bad bad[] = {
        {string(1, true), number(2), number(0), number(1), RValue{}, "`file`"},
        {string(2), number(2), number(0), number(1), RValue{}, "`file`"},
        {number(1), number(2), number(0), number(1), RValue{}, "`file`"},
        {string(), number(-1), number(0), number(1), RValue{}, "`num_patients`"},
        {string(), number(2), number(1e10), number(1), RValue{}, "`burnin`"},
        {string(), number(2), number(0), number(inf), RValue{}, "`thin`"},
        {string(), number(2), number(0), number(2147483648.0), RValue{}, "`thin`"},
        {string(), number(2), number(0), number(0), RValue{}, "`thin`"},
        {string(), number(2), number(0), number(1), string(3), "`labels`"},
        {string(), number(2), number(0), number(1), number(1), "`labels`"},
    };
    for (const Bad &b : bad) {
        // A new selection for each row keeps one row's outcome from hiding another's. Its thin
        // starts at 1, so a refused thin of 0 would show if it were stored.
        velquor::TraceSelection untouched;
        const std::string why =
            velquor::r_trace_request(b.file, b.patients, b.burnin, b.thin, b.labels, &untouched);
        // Searching from position 0 makes this a prefix test: the message must open with the
        // argument's name, and the rest of its wording is left free.
        EXPECT_EQ(why.rfind(b.starts, 0), 0u) << why;
        EXPECT_EQ(untouched.thin, 1);
    }
}

// The count is passed as a long long, so INT_MAX + 1 arrives intact instead of wrapping to a
// negative int.
TEST(RValues, KeptRowsBeyondAnRMatrixAreRefused) {
    EXPECT_EQ(velquor::r_trace_rows(0), "");
    EXPECT_EQ(velquor::r_trace_rows(INT_MAX), "");
    EXPECT_NE(velquor::r_trace_rows(2147483648LL), "");
}

}  // namespace
