// The trace line formatted into one buffer is, byte for byte, what the
// trace's printf formats write, for ordinary and extreme values alike.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sampler/trace_line.h"

namespace {

// Builds the expected line one field at a time. Sources of the whole array come first and then the
// groups, so the records are walked twice.
std::string with_printf(const double *params, int a, int b, int c, double ll,
                        const std::vector<augrec> &arr) {
    std::string out;
    // The longest field is the largest double under %.8f: 309 digits, a point and 8 decimals, well
    // within the buffer.
    char buf[1024];
    for (int k = 0; k < 6; ++k) {
        std::snprintf(buf, sizeof buf, "%.8f\t", params[k]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf, "%d\t%d\t%d\t%.6f", a, b, c, ll);
    out += buf;
    for (const augrec &r : arr) {
        std::snprintf(buf, sizeof buf, "\t%d", r.source);
        out += buf;
    }
    for (const augrec &r : arr) {
        std::snprintf(buf, sizeof buf, "\t%d", r.group);
        out += buf;
    }
    return out + "\n";
}

TEST(TraceLine, SameBytesAsThePrintfFormats) {
    struct Case {
        double params[6];
        int counts[3];
        double ll;
        std::vector<int> fields;  // sources then groups, two per record
    };
    // The values sit at formatting edges: 0.999999996 rounds up to 1.00000000, 5e-324 prints as
    // zero, and -0.0 keeps its sign. The empty list gives a line that ends after the tenth field.
    const Case cases[] = {
        {{0.05, 0.75, 0.005, 0.1, 0.05, 0.8}, {3, 4, 2}, -1234.5678915, {1, 0, 7, 1, 0, 7}},
        {{1e-9, 0.999999996, 123456789.123456789, -0.0, 5e-324, 1.0},
         {0, -1, INT_MAX},
         -0.0,
         {INT_MIN, -7, 10, 99999}},
        {{NAN, INFINITY, -INFINITY, 1.7976931348623157e308, 0.5, 0.25},
         {INT_MIN, 0, 1},
         NAN,
         {}},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, {1, 2, 3}, -INFINITY, {-1, 0, 1000000000, -1000000000}},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr;
        // Takes the list in pairs: {1, 0, 7, 1, 0, 7} becomes the records (1, 0), (7, 1) and (0,
        // 7).
        for (size_t i = 0; i + 1 < c.fields.size(); i += 2) {
            augrec r{};
            r.source = c.fields[i];
            r.group = c.fields[i + 1];
            arr.push_back(r);
        }
        // Starts with 30 bytes of old content, which must not show up in the new line. The
        // returned length, not the buffer's size, says where the line ends.
        std::vector<char> buffer(std::string("left over from the line before").size(), 'x');
        const size_t len =
            velquor::format_trace_line(buffer, c.params, c.counts[0], c.counts[1], c.counts[2],
                                       c.ll, arr.data(), static_cast<int>(arr.size()));
        EXPECT_EQ(std::string(buffer.data(), len), with_printf(c.params, c.counts[0], c.counts[1], c.counts[2], c.ll, arr));
    }
}

// Every digit count and sign, each side of every power of ten.
TEST(TraceLine, IntegersOfEveryLengthAsPrintfWritesThem) {
    std::vector<augrec> arr;
    // p is a long long because the last step takes it to 10^10, past int. The values themselves
    // stay within 1000000001 either way and fit.
    for (long long p = 1; p <= 1000000000LL; p *= 10)
        for (long long v : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) {
            augrec r{};
            r.source = static_cast<int>(v);
            r.group = static_cast<int>(v / 3);
            arr.push_back(r);
        }
    // INT_MIN has no positive counterpart in int, so a formatter that simply negates would fail
    // here.
    for (int v : {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1}) {
        augrec r{};
        r.source = r.group = v;
        arr.push_back(r);
    }
    const double params[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    // Empty this time, so the formatter has to make the room itself.
    std::vector<char> buffer;
    const size_t len = velquor::format_trace_line(buffer, params, 1, 2, 3, -4.5, arr.data(),
                                                  static_cast<int>(arr.size()));
    EXPECT_EQ(std::string(buffer.data(), len), with_printf(params, 1, 2, 3, -4.5, arr));
}

}  // namespace
