// The trace reader against a plain second reading of the same rules
// (trace_reference.h): the same verdict for every line, the same doubles
// bit for bit (strtod's), the same whole numbers, in memory and from files
// whose lines straddle the reader's chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/trace_reader.h"
#include "sampler_fixture.h"
#include "trace_reference.h"

namespace {

using velquor::TraceSelection;

// What one parse gave: result is 0 for sound text, or else the number, from 1, of the first
// unsound line. The vectors are in row order, ready to compare with the reference.
struct Parsed {
    long long result;
    std::vector<double> draws;
    std::vector<int> sources, groups, days;
};

long long whole_lines(const std::string &text) {
    return velquor::trace_extent(text.data(), text.size()).lines;
}

// With a file the parser reads from that path, but the line count still comes from text, so the
// two must hold the same bytes.
Parsed parse(const std::string &text, const TraceSelection &keep, const char *file = nullptr) {
    const long long lines = whole_lines(text);
    // The columns are sized from the kept rows before parsing, because the parser writes through
    // the pointers that out() hands it.
    traceref::Columns cols(velquor::kept_rows(lines, keep), keep.patients, keep.days);
    const long long result = file ? velquor::parse_trace_file(file, lines, keep, cols.out())
                                  : velquor::parse_trace(text.data(), text.size(), lines, keep, cols.out());
    return {result, traceref::Columns::by_rows(cols.draws, cols.rows),
            traceref::Columns::by_rows(cols.sources, cols.rows),
            traceref::Columns::by_rows(cols.groups, cols.rows),
            traceref::Columns::by_rows(cols.days, cols.rows)};
}

// Runs expanded to the kept rows, row by row, as the reference gives
// columns first..first + count - 1.
std::vector<int> expand_runs(const velquor::TraceRuns &runs, size_t first, size_t count,
                             long long rows) {
    // Cell (r, c) sits at r * count + c. With 5 rows, runs starting at 0 and 3 with values 7 and 9
    // expand to 7, 7, 7, 9, 9.
    std::vector<int> out(static_cast<size_t>(rows) * count);
    for (size_t c = 0; c < count; ++c) {
        const std::vector<int> &at = runs.rows[first + c], &value = runs.values[first + c];
        // Without a run at row 0 the first cells would keep their initial 0 and could match the
        // reference by luck.
        if (rows > 0 && (at.empty() || at[0] != 0)) ADD_FAILURE() << "no run at row 0";
        for (size_t k = 0; k < at.size(); ++k) {
            // Starts must rise strictly and neighbouring runs must differ in value, so a run split
            // in two is a failure even though it expands to the right cells.
            if (k > 0 && (at[k] <= at[k - 1] || value[k] == value[k - 1])) ADD_FAILURE() << "runs out of order";
            // A run ends where the next one starts, and the last one reaches to the end of the
            // rows.
            const size_t end = k + 1 < at.size() ? static_cast<size_t>(at[k + 1]) : static_cast<size_t>(rows);
            for (size_t r = static_cast<size_t>(at[k]); r < end; ++r) out[r * count + c] = value[k];
        }
    }
    return out;
}

// The same text read into runs: the same verdict and the same columns.
void expect_runs_as_reference(const std::string &text, const TraceSelection &keep,
                              const char *file, const velquor::TraceExtent *extent, int threads) {
    const long long lines = whole_lines(text);
    const traceref::Read want = traceref::read(text, lines, keep);
    traceref::Columns cols(velquor::kept_rows(lines, keep), keep.patients, keep.days);
    velquor::TraceRuns runs;
    const size_t n = static_cast<size_t>(keep.patients);
    // One list of runs per whole-number column. In a trace, columns 0 to n - 1 are the sources and
    // n to 2n - 1 the groups; a days file has just the first n.
    runs.resize(static_cast<size_t>(keep.per_patient()) * n);
    velquor::TraceColumns out = cols.out();
    // Setting this pointer has the parser fill runs, which are what is checked below in place of
    // the plain whole-number columns.
    out.runs = &runs;
    // Three ways in: a known extent reads the file with the given threads, a file alone is read
    // without one, and neither means parsing from memory. An extent therefore needs a file too.
    const long long got =
        extent ? velquor::parse_trace_file(file, *extent, keep, out, threads, 1)
        : file ? velquor::parse_trace_file(file, lines, keep, out)
               : velquor::parse_trace(text.data(), text.size(), lines, keep, out);
    // The verdict comes first, since the columns are compared only for sound text. A failed ASSERT
    // leaves this helper but not the test that called it.
    ASSERT_EQ(got, want.result);
    if (want.result != 0) return;
    if (keep.days) {
        EXPECT_EQ(expand_runs(runs, 0, n, cols.rows), want.days);
    } else {
        EXPECT_EQ(expand_runs(runs, 0, n, cols.rows), want.sources);
        EXPECT_EQ(expand_runs(runs, n, n, cols.rows), want.groups);
    }
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expect_as_reference(const std::string &text, const TraceSelection &keep,
                         const char *file = nullptr) {
    const Parsed got = parse(text, keep, file);
    const traceref::Read want = traceref::read(text, whole_lines(text), keep);
    // The message shows only the first 300 bytes, as some texts run to megabytes.
    ASSERT_EQ(got.result, want.result) << text.substr(0, 300);
    if (want.result != 0) return;
    EXPECT_TRUE(same_bits(got.draws, want.draws)) << text.substr(0, 300);
    EXPECT_EQ(got.sources, want.sources);
    EXPECT_EQ(got.groups, want.groups);
    EXPECT_EQ(got.days, want.days);
}

bool write_file(const std::string &path, const std::string &text) {
    // Binary mode keeps each newline a single byte, so offsets in the file match offsets in the
    // string.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed even after a short write; it can also report
    // a failure to flush.
    return std::fclose(f) == 0 && written;
}

// The ten leading fields of a trace line. There is no tab at the end, so whatever is appended
// brings its own.
const char *kLead = "0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t1\t2\t3\t-4.5";

TEST(TraceReader, LinesOfTwoPatients) {
    struct Case {
        std::string patients;  // the four whole-number fields of a line
        bool sound;
    };
    const Case cases[] = {
        {"\t1\t22\t333\t4444", true},
        {"\t-7\t0\t2147483647\t-2147483647", true},
        {"\t+5\t0005\t12345678\t123456789", true},
        {"\t1\t2\t3", false},             // a field missing
        {"\t1\t2\t3\t4\t5", false},       // one too many
        {"\t1\t2\t3\t4\t", false},        // a tab before the newline
        {"\t1\t\t3\t4", false},           // an empty field
        {"\t1\t2\t3\tNA", false},         // R's NA
        {"\t1\t2\t3\t-2147483648", false},  // NA as a number
        {"\t1\t2\t3\t2147483648", false},
        {"\t1\t2\t3\t00000000001", false},  // eleven digits
        {"\t1\t2.5\t3\t4", false},
        {"\t1\t1e3\t3\t4", false},
        {"\t1\t 2\t3\t4", false},
        {"\t1\t2 \t3\t4", false},
        {"\t1\t-\t3\t4", false},
    };
    for (const Case &c : cases) {
        const std::string text = std::string(kLead) + c.patients + "\n";
        SCOPED_TRACE(text);
        TraceSelection keep;
        keep.patients = 2;
        const Parsed got = parse(text, keep);
        // The expected verdict is written in the table, so a mistake shared by the reader and the
        // reference would still show.
        EXPECT_EQ(got.result, c.sound ? 0 : 1);
        expect_as_reference(text, keep);
    }
}

TEST(TraceReader, LeadingNumbers) {
    // The long ones test rounding: 9007199254740993 is 2^53 + 1, which no double holds, and it
    // must round to the even neighbour 9007199254740992.
    const std::vector<std::string> sound = {"inf", "-inf", "nan", "-nan", "1e-300", "0x1p3",
                                            ".5", "5.", "-0.00000000", "123456789012345678901234",
                                            "9007199254740993", "0.1000000000000000055511151231257827"};
    // strtod skips leading white space, so it would accept " 1" and "\v1"; the reader has to
    // refuse these itself.
    const std::vector<std::string> unsound = {"", " 1", "1 ", "NA", "abc", "1.2.3", "-", "\v1"};
    for (const bool is_sound : {true, false})
        for (const std::string &field : is_sound ? sound : unsound) {
            // The field under test is the third of twelve and the others are plain, so the verdict
            // depends on it alone.
            const std::string text = "0.1\t0.2\t" + field + "\t0.4\t0.5\t0.6\t1\t2\t3\t-4.5\t1\t2\n";
            SCOPED_TRACE(text);
            TraceSelection keep;
            keep.patients = 1;
            EXPECT_EQ(parse(text, keep).result, is_sound ? 0 : 1);
            expect_as_reference(text, keep);
        }
    // An empty field that a further field makes up for is no number.
    TraceSelection keep;
    keep.patients = 1;
    // Thirteen fields, of which twelve are not empty. A reader that took two tabs as one separator
    // would count the right number and wrongly accept the line.
    EXPECT_EQ(parse("0.1\t\t0.3\t0.4\t0.5\t0.6\t1\t2\t3\t-4.5\t1\t2\t3\n", keep).result, 1);
    keep.patients = 0;
    // Without patients the ten leading fields make a whole line. The tab in the next check opens
    // an empty eleventh field.
    EXPECT_EQ(parse(std::string(kLead) + "\n", keep).result, 0);
    EXPECT_EQ(parse(std::string(kLead) + "\t\n", keep).result, 1);
}

// A days file's line holds one whole number per patient and nothing else.
TEST(TraceReader, LinesOfADaysFile) {
    struct Case {
        int patients;
        std::string line;
        bool sound;
    };
    const Case cases[] = {
        {2, "0\t17\n", true},
        {3, "365\t0\t2147483647\n", true},
        {0, "\n", true},
        {1, "\n", false},           // no field
        {0, "1\n", false},          // one too many
        {2, "0\t17\t\n", false},    // a tab before the newline
        {2, "0\t\t17\n", false},
        {2, "0.5\t17\n", false},
        {2, std::string(kLead) + "\t1\t2\n", false},  // a trace's line
        {2, "NA\t17\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TraceSelection keep;
        keep.patients = c.patients;
        keep.days = true;
        // The line is doubled so that the second must be read from where the first ended. If the
        // line is unsound, both copies are, and the first is reported.
        const std::string text = c.line + c.line;
        EXPECT_EQ(parse(text, keep).result, c.sound ? 0 : 1);
        expect_as_reference(text, keep);
    }
    // The days of a file of many patients, thinned, from a file in stretches.
    const std::string dir = fx::temp_dir();
    std::mt19937 gen(2);
    const int patients = 700;
    // A few lines more than three mark intervals, so the file has several stretches to share out
    // and its length is no multiple of the interval.
    const long long lines = 3 * velquor::kMarkEvery + 5;
    std::string text;
    for (long long l = 0; l < lines; ++l) {
        // About two thirds of the values are 0 and the rest lie between 0 and 399, which mixes
        // widths of one to three digits.
        for (int i = 0; i < patients; ++i) text += (i ? "\t" : "") + std::to_string(gen() % 3 ? 0 : gen() % 400);
        text += '\n';
    }
    const std::string path = dir + "days.txt";
    ASSERT_TRUE(write_file(path, text));
    velquor::TraceExtent extent;
    ASSERT_TRUE(velquor::trace_file_extent(path.c_str(), extent));
    TraceSelection keep{patients, 10, 3, true};
    const traceref::Read want = traceref::read(text, lines, keep);
    // Makes sure the reference itself accepts the text, so that the comparison below is one of
    // real values.
    ASSERT_EQ(want.result, 0);
    traceref::Columns cols(velquor::kept_rows(lines, keep), patients, true);
    ASSERT_EQ(velquor::parse_trace_file(path.c_str(), extent, keep, cols.out(), 3, 1), 0);
    EXPECT_EQ(traceref::Columns::by_rows(cols.days, cols.rows), want.days);
    std::remove(path.c_str());
}

// What the sampler writes reads back as strtod reads it, across magnitudes
// (past 2^53 / 10^8 the reader hands the field to strtod).
TEST(TraceReader, SamplerDoublesAreStrtodsBitForBit) {
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::string text;
    for (int line = 0; line < 4000; ++line) {
        char buf[512];
        // Scales run from 10^-20 to 10^19. The cast comes before the subtraction because an
        // unsigned remainder minus 20 would wrap round.
        const double scale = std::pow(10.0, static_cast<int>(gen() % 40) - 20);
        const double a = unit(gen) * scale, b = -unit(gen) * scale * 1e6;
        // The order in which these arguments draw from gen is left to the compiler, so the text
        // may differ between builds. That does no harm, as the reference reads the same text. The
        // 1e-300 keeps the division finite when a is 0.
        std::snprintf(buf, sizeof buf, "%.8f\t%.8f\t%.8f\t%.8f\t%.8f\t%.8f\t%d\t%d\t%d\t%.6f\t%d\t%d\n",
                      a, b, unit(gen), 1 / (a + 1e-300), a * 1e15, b * 1e10,
                      static_cast<int>(gen() % 3000), 0, 7, b, 1, 0);
        text += buf;
    }
    TraceSelection keep;
    keep.patients = 1;
    expect_as_reference(text, keep);
}

// Random traces in the sampler's format with faults sown in, every
// selection, the last line often cut.
std::string random_field(std::mt19937_64 &gen, bool leading) {
    // Not all of these are faults everywhere: ".5" and "inf" are sound as leading numbers but not
    // as whole numbers. The tab and the "7\n" change how many fields or lines there are.
    static const char *odd[] = {"",    " 5",  "5 ",  "+5", "NA",  "1e3", "0x10", "-",
                                "2147483648", "-2147483648", "00000000001", ".5", "5.",
                                "inf", "-nan", "1.5", "\t", "7\n"};
    char buf[64];
    const unsigned roll = static_cast<unsigned>(gen() % 400);
    // About one field in 200 is odd, rare enough that many short traces stay sound and their
    // values get compared too.
    if (roll < 2) return odd[gen() % (sizeof odd / sizeof *odd)];
    if (leading) {
        // A whole number times a power of two from 2^-30 to 2^29, so the size varies widely and
        // small values lose digits when printed.
        const double v = std::ldexp(static_cast<double>(gen() % 100000) - 50000,
                                    static_cast<int>(gen() % 60) - 30);
        std::snprintf(buf, sizeof buf, roll % 2 ? "%.8f" : "%.6f", v);
    } else if (roll < 300) {
        // Nearly three quarters of the whole numbers are 0, 1 or 2, so columns often repeat a
        // value from row to row and form runs.
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(gen() % 3));
    } else {
        const int digits = 1 + static_cast<int>(gen() % 10);
        long long v = static_cast<long long>(gen() % 2147483647);
        // Cuts v down to at most the chosen number of digits: 1234567890 with digits 3 is divided
        // seven times and leaves 123. Since v stays below 2147483647, the minus sign cannot make
        // the NA value.
        for (int d = 10; d > digits; --d) v /= 10;
        std::snprintf(buf, sizeof buf, "%s%lld", gen() % 5 == 0 ? "-" : "", v);
    }
    return buf;
}

std::string random_trace(std::mt19937_64 &gen, const TraceSelection &keep, int lines) {
    std::string text;
    const int leading = keep.leading();
    for (int l = 0; l < lines; ++l) {
        for (int f = 0; f < leading + keep.per_patient() * keep.patients; ++f) {
            if (f) text += '\t';
            text += random_field(gen, f < leading);
        }
        text += '\n';
    }
    // Stray bytes, next to the digits and separators in value.
    static const char stray[] = "/:09\t\n -+.eNa\x80\xff";
    // Overwrites up to three bytes. One of them may remove or add a newline, which is why the line
    // count is always taken from the finished text. The - 1 leaves out the string's terminator.
    for (int k = static_cast<int>(gen() % 4); k > 0 && !text.empty(); --k)
        text[gen() % text.size()] = stray[gen() % (sizeof stray - 1)];
    // Cuts between 1 and 40 bytes, and never more than there are: a text of 5 bytes loses 1 to 5.
    if (gen() % 2 && !text.empty()) text.resize(text.size() - 1 - gen() % std::min<size_t>(text.size(), 40));
    return text;
}

TEST(TraceReader, RandomTracesReadAsTheReferenceDoes) {
    std::mt19937_64 gen(11);
    for (int trial = 0; trial < 3000; ++trial) {
        TraceSelection keep;
        keep.patients = static_cast<int>(gen() % 40);
        keep.burnin = static_cast<long long>(gen() % 8);
        keep.thin = 1 + static_cast<int>(gen() % 4);
        // Every third trial is a days file, whose lines have no leading numbers.
        keep.days = trial % 3 == 0;
        const std::string text = random_trace(gen, keep, static_cast<int>(gen() % 40));
        expect_as_reference(text, keep);
        expect_runs_as_reference(text, keep, nullptr, nullptr, 1);
        // A fatal failure inside a helper only returns from the helper; stopping here keeps one
        // fault from being reported for trial after trial.
        if (HasFatalFailure()) return;
    }
}

// From a file, lines cross the reader's chunks; one line is longer than a
// chunk.
TEST(TraceReader, FilesReadAsTheirText) {
    std::mt19937_64 gen(3);
    const std::string dir = fx::temp_dir();
    struct Shape {
        int patients, lines;
    };
    // A line of 1100000 patients has 2200000 whole numbers of at least two bytes each with their
    // tabs, so over 4 million bytes. The last shape has no whole line at all, only the cut one.
    for (const Shape s : {Shape{5000, 300}, Shape{1100000, 2}, Shape{3, 0}}) {
        std::string text;
        for (int l = 0; l < s.lines; ++l) {
            text += kLead;
            for (int f = 0; f < 2 * s.patients; ++f) text += "\t" + std::to_string(gen() % 1500);
            text += '\n';
        }
        // With no newline after it, this piece must not count as a line; it only sets incomplete,
        // and the parse has to leave it alone.
        text += "0.5\t0.25";  // a cut last line
        const std::string path = dir + "trace.txt";
        ASSERT_TRUE(write_file(path, text));
        velquor::TraceExtent extent;
        ASSERT_TRUE(velquor::trace_file_extent(path.c_str(), extent));
        EXPECT_EQ(extent.lines, s.lines);
        EXPECT_TRUE(extent.incomplete);
        TraceSelection keep;
        keep.patients = s.patients;
        keep.burnin = 1;
        keep.thin = 2;
        expect_as_reference(text, keep, path.c_str());
        std::remove(path.c_str());
    }
    velquor::TraceExtent extent;
    // A missing file is a failure, not an extent of zero lines.
    EXPECT_FALSE(velquor::trace_file_extent((dir + "none.txt").c_str(), extent));
}

// A file parsed in stretches on several threads reads as in one pass:
// the rows land in their places, and the first unsound line in line order
// is the one reported, whichever thread meets it.
TEST(TraceReader, StretchesOnThreadsReadAsOnePass) {
    const std::string dir = fx::temp_dir();
    std::mt19937 gen(11);
    const int patients = 3;
    const long long lines = 5 * velquor::kMarkEvery + 17;
    std::string whole;
    std::vector<size_t> starts;
    for (long long l = 0; l < lines; ++l) {
        // Keeps the offset of each line, so that a fault can be put into a line by its number.
        starts.push_back(whole.size());
        whole += kLead;
        // Seven cells in eight hold their own column number, so values repeat down the rows and
        // runs often reach across the border between two stretches.
        for (int f = 0; f < 2 * patients; ++f) whole += "\t" + std::to_string(gen() % 8 == 0 ? gen() % 1500 : static_cast<unsigned>(f));
        whole += '\n';
    }
    struct Case {
        const char *what;
        std::vector<long long> bad_lines;  // lines (from 1) spoilt by an empty field
        std::string tail;
    };
    const Case cases[] = {
        {"all sound", {}, ""},
        {"a cut last line", {}, "0.5\t0.25"},
        {"unsound in the last stretch only", {4 * velquor::kMarkEvery + 3}, ""},
        {"unsound in the first and the last", {2, 4 * velquor::kMarkEvery + 3}, ""},
        {"unsound just after a stretch starts", {3 * velquor::kMarkEvery + 1}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = whole;
        // Goes from the last bad line to the first, because each inserted tab moves the text after
        // it by one byte; the offsets of earlier lines stay right. The tab makes the line's first
        // field empty.
        for (auto it = c.bad_lines.rbegin(); it != c.bad_lines.rend(); ++it)
            text.insert(starts[static_cast<size_t>(*it - 1)], "\t");
        text += c.tail;
        const std::string path = dir + "stretches.txt";
        ASSERT_TRUE(write_file(path, text));

        velquor::TraceExtent extent;
        ASSERT_TRUE(velquor::trace_file_extent(path.c_str(), extent));
        ASSERT_EQ(extent.lines, lines);
        // One mark for the start and one after each full interval. With an interval above 17
        // lines, 5 intervals and 17 lines give 6 marks.
        ASSERT_EQ(static_cast<long long>(extent.marks.size()), lines / velquor::kMarkEvery + 1);
        // A later mark must point just past a newline, so the byte before it is checked. The first
        // mark has no byte before it, so its own byte is compared with the start of the text.
        for (size_t m = 0; m < extent.marks.size(); ++m)
            EXPECT_EQ(text[static_cast<size_t>(extent.marks[m]) - (m > 0)], m > 0 ? '\n' : text[0]);
        for (const TraceSelection keep : {TraceSelection{patients, 0, 1}, TraceSelection{patients, 300, 7}}) {
            const traceref::Read want = traceref::read(text, lines, keep);
            // The verdict and the rows must not depend on how the stretches are shared out, so
            // several thread counts are compared with the same reference.
            for (int threads : {2, 4, 9}) {
                traceref::Columns cols(velquor::kept_rows(lines, keep), patients);
                const long long got =
                    velquor::parse_trace_file(path.c_str(), extent, keep, cols.out(), threads, 1);
                ASSERT_EQ(got, want.result) << threads << " threads";
                // After an unsound line only its number is compared, not the columns.
                if (want.result != 0) continue;
                EXPECT_TRUE(same_bits(traceref::Columns::by_rows(cols.draws, cols.rows), want.draws));
                EXPECT_EQ(traceref::Columns::by_rows(cols.sources, cols.rows), want.sources);
                EXPECT_EQ(traceref::Columns::by_rows(cols.groups, cols.rows), want.groups);
            }
            // Runs of each stretch join into the runs of one pass.
            for (int threads : {1, 3}) expect_runs_as_reference(text, keep, path.c_str(), &extent, threads);
        }
        std::remove(path.c_str());
    }
}

}  // namespace

// Whole lines and the bytes after the last, for texts ending anywhere,
// with newlines on both sides of the reading's 1 MiB chunks.
TEST(TraceReader, WholeLinesOfAFile) {
    const std::string dir = fx::temp_dir();
    const std::string mib(size_t{1} << 20, 'x');
    struct Case {
        std::string text;
        long long lines, cut_bytes;
    };
    // The long cases place a newline as the last byte of the first chunk and as the first byte of
    // the second. In the final one the cut part is 2 * 1048576 + 1 = 2097153 bytes, so its length
    // must add up across chunks.
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"abc", 0, 3},
        {"a\nb\n", 2, 0},
        {"a\nbc", 1, 2},
        {"\n\n\n", 3, 0},
        {mib.substr(1) + "\n" + "yz", 1, 2},         // the newline ends the first chunk
        {mib + "\n", 1, 0},                          // ... starts the second
        {"a\n" + mib + mib + "b", 1, 2 * static_cast<long long>(mib.size()) + 1},
    };
    const std::string path = dir + "lines.txt";
    for (size_t k = 0; k < cases.size(); ++k) {
        // The same path is used again each time; opening with "wb" empties it, so nothing of a
        // longer earlier text remains.
        ASSERT_TRUE(write_file(path, cases[k].text));
        velquor::WholeLines got;
        // The empty text must succeed with zero lines and zero cut bytes, unlike the missing file
        // at the end, which must fail.
        ASSERT_TRUE(velquor::file_whole_lines(path.c_str(), got)) << k;
        EXPECT_EQ(got.lines, cases[k].lines) << k;
        EXPECT_EQ(got.cut_bytes, cases[k].cut_bytes) << k;
    }
    std::remove(path.c_str());
    velquor::WholeLines got;
    EXPECT_FALSE(velquor::file_whole_lines((dir + "none.txt").c_str(), got));
}
