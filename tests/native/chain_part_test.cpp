// A chain run in parts: each part hands on what the next needs, so that two
// parts equal one run of the total length, line for line and step size for
// step size, wherever the first part ends.  Each part also writes its days
// file, a line for every line of its trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host/host.h"
#include "sampler_fixture.h"
#include "test_host.h"
#include "sampler/run_outcome.h"
#include "velquor.h"

namespace {

// Patient 3 never tests positive, so additions and removals have someone
// to work on.
fx::Ward part_ward() {
    fx::Ward w;
    w.span = 12;
    w.genmodel = 2;
    w.augmode = 2;
    w.n_aug = 3;
    w.print_exp = 6;
    w.add(fx::importation(1, 1, 8));
    w.add(fx::acquisition(2, 2, 10, 4, 1, 1));
    w.add(fx::uncolonised(3, 1, 12));
    w.set_result(1, 2, 1);
    w.set_result(2, 6, 1);
    w.set_result(2, 3, 0);
    w.set_result(3, 5, 0);
    return w;
}

std::vector<std::string> days_lines(const fx::Ward &w) {
    std::ifstream in(w.prefix + "WGS_days" + std::to_string(w.run_id) + ".txt");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Every days line against its trace line: a patient has a day exactly
// when the trace gives it a source.
void expect_days_match_trace(const std::vector<std::string> &days,
                             const std::vector<std::string> &trace, int n) {
    ASSERT_EQ(days.size(), trace.size());
    for (size_t l = 0; l < days.size(); ++l) {
        const auto d = fx::split_tabs(days[l]);
        const auto t = fx::split_tabs(trace[l]);
        ASSERT_EQ(d.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) EXPECT_EQ(std::stoi(d[i]) > 0, std::stoi(t[10 + i]) > 0) << l;
    }
}

struct Carry {
    std::vector<double> params = std::vector<double>(6);
    std::vector<int> added = std::vector<int>(3);
    std::vector<int> counts = std::vector<int>(4);
    std::vector<int> n_accept = std::vector<int>(4);
    std::vector<int> context = std::vector<int>(2);
    std::vector<double> adapted = std::vector<double>(5);
};

// Runs iterations first .. first + n - 1 of the ward's chain; the ward's
// network and step sizes are left as the part ends.
void run_part(fx::Ward &w, int kernel, int first, int n, Carry &c) {
    int num = static_cast<int>(w.pid.size());
    int nseq = static_cast<int>(w.seq_pid.size());
    std::vector<char> prefix(w.prefix.begin(), w.prefix.end());
    prefix.push_back('\0');
    char *prefixes[1] = {prefix.data()};
    velquor_chain_part(&num, w.pid.data(), w.adm.data(), w.dis.data(), w.coltime.data(),
                       w.source.data(), w.group.data(), w.results.data(), &w.genmodel, &nseq,
                       w.seq_pid.data(), w.distance.data(), &n, &w.n_aug, &w.span,
                       w.stepsd.data(), w.prior.data(), &w.run_id, prefixes, &w.print_exp,
                       &w.augmode, &kernel, &first, c.params.data(), c.added.data(),
                       c.counts.data(), c.n_accept.data(), c.context.data(), w.sampler.data(),
                       c.adapted.data());
}

// The exact kernel's slice updates adapt their widths in the first 800
// iterations: one split falls inside that warm-up, one after it.  With 61
// steps per iteration p, z and beta are updated twice more between them.
struct PartCase {
    int kernel;
    std::vector<double> sampler;
    int n_aug;
};

TEST(ChainPart, TwoPartsEqualOneRunOfTheTotalLength) {
    const int total = 1300;
    const PartCase cases[] = {{0, {0, 1, 0, 1, 1, 1}, 3},
                              {1, {0, 1, 0, 1, 1, 1}, 3},
                              {1, {1, 2, 800, 1, 1, 1}, 3},
                              {1, {1, 2, 800, 1, 1, 1}, 61}};
    for (const PartCase &c : cases) {
        const int kernel = c.kernel;
        for (int split : {1000, 640}) {
            SCOPED_TRACE("kernel " + std::to_string(kernel) + ", method " +
                         std::to_string(c.sampler[0]) + ", steps " + std::to_string(c.n_aug) +
                         ", split " + std::to_string(split));
            testhost::reset();
            testhost::use_generator(11);
            fx::Ward whole = part_ward();
            whole.sampler = c.sampler;
            whole.n_aug = c.n_aug;
            whole.n_iter = total;
            if (kernel == 1)
                whole.run_exact();
            else
                whole.run();

            testhost::reset();
            testhost::use_generator(11);
            fx::Ward parts = part_ward();
            parts.sampler = c.sampler;
            parts.n_aug = c.n_aug;
            parts.prefix = whole.prefix + "first-";
            Carry carry;
            run_part(parts, kernel, 1, split, carry);
            std::vector<std::string> lines = parts.trace_lines();
            std::vector<std::string> days = days_lines(parts);
            expect_days_match_trace(days, lines, 3);
            parts.prefix = whole.prefix + "second-";
            run_part(parts, kernel, split + 1, total - split, carry);
            for (const std::string &line : parts.trace_lines()) lines.push_back(line);
            for (const std::string &line : days_lines(parts)) days.push_back(line);

            EXPECT_EQ(lines, whole.trace_lines());
            // The plain entries write no days file; one part of the whole
            // length writes the days the two parts wrote.
            EXPECT_TRUE(days_lines(whole).empty());
            testhost::reset();
            testhost::use_generator(11);
            fx::Ward one = part_ward();
            one.sampler = c.sampler;
            one.n_aug = c.n_aug;
            one.prefix = whole.prefix + "one-";
            Carry one_carry;
            run_part(one, kernel, 1, total, one_carry);
            EXPECT_EQ(one.trace_lines(), lines);
            EXPECT_EQ(days_lines(one), days);
            expect_days_match_trace(days, lines, 3);
            EXPECT_EQ(parts.stepsd, whole.stepsd);
            EXPECT_FALSE(testhost::underflowed());
            // The warm-up's moves are carried, and only the warm-up's: two
            // sweeps in each of its 800 iterations.
            if (c.sampler[0] == 1) EXPECT_EQ(carry.adapted[4], 2 * 800);
        }
    }
}

TEST(ChainPart, AFinishedPartHandsOnItsLastState) {
    testhost::reset();
    testhost::use_generator(5);
    fx::Ward w = part_ward();
    w.prefix = fx::temp_dir();
    Carry carry;
    run_part(w, 0, 1, 40, carry);
    auto last = fx::split_tabs(w.trace_lines().back());
    // The trace's last line holds the parameters, counts and network handed on.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(carry.params[k], std::stod(last[k]), 1e-8);
    EXPECT_EQ(carry.counts[0], std::stoi(last[6]));
    EXPECT_EQ(carry.counts[1], std::stoi(last[7]));
    EXPECT_EQ(carry.counts[2], std::stoi(last[8]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.source[i], std::stoi(last[10 + i]));
        EXPECT_EQ(w.group[i], std::stoi(last[13 + i]));
    }
    int added = carry.added[0] + carry.added[1] + carry.added[2];
    EXPECT_EQ(carry.counts[3], added);
    EXPECT_EQ(carry.context[0], 2);  // TP: the two positive results
    EXPECT_EQ(carry.context[1], 1);  // allneg: patient 3 at the start
    const auto days = days_lines(w);
    ASSERT_EQ(days.size(), 40u);
    const auto last_days = fx::split_tabs(days.back());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.coltime[i], std::stoi(last_days[i]));
}

// A days file that cannot be opened stops the part before its first
// iteration, naming the file; the trace is closed.
TEST(ChainPart, ADaysFileThatCannotBeOpenedIsRefused) {
    testhost::reset();
    testhost::use_generator(5);
    fx::Ward w = part_ward();
    w.prefix = fx::temp_dir();
    const std::string days = w.prefix + "WGS_days" + std::to_string(w.run_id) + ".txt";
    ASSERT_EQ(::mkdir(days.c_str(), 0700), 0);
    Carry carry;
    try {
        run_part(w, 1, 1, 10, carry);
        ADD_FAILURE() << "no error";
    } catch (const testhost::HostError &e) {
        EXPECT_NE(e.message.find("cannot open the days file '" + days + "'"), std::string::npos)
            << e.message;
    }
    EXPECT_TRUE(w.trace_lines().empty());
}

}  // namespace

// The exact kernel resumes a chain only from rates in their support; the
// reference kernel's priors are unrestricted.  The ward is TD, so tpar may
// pass 1 as long as gamma * tpar stays below it, and gamma_G must stay
// below gamma * tpar.
TEST(ChainPart, ResumedRatesOutsideTheSupportAreRefusedByTheExactKernel) {
    struct Case {
        const char *name;
        int param;
        double value;  // tpar: as a multiple of 1 / gamma
        int kernel;
        bool refused;
    };
    const Case cases[] = {
        {"gamma_G 2", 4, 2.0, 1, true},
        {"gamma 1", 3, 1.0, 1, true},
        {"gamma * tpar 1.5", 5, 1.5, 1, true},
        {"gamma * tpar 0.9, tpar above 1", 5, 0.9, 1, false},
        {"gamma_G 0.99, above gamma * tpar", 4, 0.99, 1, true},
        {"reference kernel, gamma_G 2", 4, 2.0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        testhost::use_generator(5);
        fx::Ward w = part_ward();
        w.prefix = fx::temp_dir();
        Carry carry;
        run_part(w, c.kernel, 1, 20, carry);
        carry.params[c.param] = c.param == 5 ? c.value / carry.params[3] : c.value;
        ASSERT_TRUE(c.param != 5 || carry.params[5] > 1);
        w.prefix += "second-";
        try {
            run_part(w, c.kernel, 21, 10, carry);
            EXPECT_FALSE(c.refused) << "no error";
        } catch (const testhost::HostError &e) {
            EXPECT_TRUE(c.refused) << e.message;
            EXPECT_NE(e.message.find("outside the exact kernel's support"), std::string::npos)
                << e.message;
            EXPECT_TRUE(w.trace_lines().empty());
        }
    }
}

namespace {

// part_ward with both patients sequenced, 20,000 apart: every evaluation
// of the genetic term reports the pair.
fx::Ward far_ward() {
    fx::Ward w = part_ward();
    w.genmodel = 1;
    w.seq_pid = {1, 2};
    w.distance = {0, 20000, 20000, 0};
    return w;
}

int console_count(const std::string &text) {
    int n = 0;
    for (const std::string &line : testhost::console_lines()) n += line == text;
    return n;
}

}  // namespace

// A chain's part counts its diagnostic lines instead of printing them and
// hands the counts on with its outcome; the report lines still print. The
// plain entries print every line, as they always have.
TEST(ChainPart, DiagnosticLinesAreCountedNotPrinted) {
    const std::string line = "Extreme distance: j=1, k=0, seqID=2";
    for (int kernel : {0, 1}) {
        SCOPED_TRACE("kernel " + std::to_string(kernel));
        testhost::reset();
        testhost::use_generator(3);
        fx::Ward plain = far_ward();
        plain.n_iter = 20;
        if (kernel == 1)
            plain.run_exact();
        else
            plain.run();
        const int printed = console_count(line);
        EXPECT_GT(printed, 20);
        EXPECT_TRUE(velquor::last_outcome().diagnostics.empty());

        testhost::reset();
        testhost::use_generator(3);
        fx::Ward part = far_ward();
        Carry carry;
        run_part(part, kernel, 1, 20, carry);
        EXPECT_EQ(console_count(line), 0);
        EXPECT_EQ(testhost::console().find("Extreme distance"), std::string::npos);
        EXPECT_NE(testhost::console().find("Initialise sequences"), std::string::npos);
        const auto &d = velquor::last_outcome().diagnostics;
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].text, line);
        // The same draws, so the same evaluations: one count per line the
        // plain run printed.
        EXPECT_EQ(d[0].count, printed);
        EXPECT_EQ(part.trace_lines(), plain.trace_lines());

        // The count ends with the part: the next plain run prints again.
        testhost::clear_console();
        fx::Ward again = far_ward();
        again.n_iter = 2;
        again.run();
        EXPECT_GT(console_count(line), 0);
    }
}

// The table keeps the first hundred distinct texts, counts further texts per
// format and, past a hundred formats, in one bucket; every line is counted
// once. Lines of any format are keyed by their arguments or their text.
TEST(ChainPart, DiagnosticCountsAreBounded) {
    testhost::reset();
    host::count_diagnostics(true);
    for (int rep = 0; rep < 3; ++rep)
        for (int j = 0; j < 150; ++j) host::diagnostic("Extreme distance: j=%d, k=%d\n", j, 0);
    host::diagnostic("x=%.2f %s\n", 0.5, "a");
    host::diagnostic("x=%.2f %s\n", 0.5, "a");
    host::diagnostic("x=%.2f %s\n", 0.5, "b");
    host::rprintf("a report line\n");
    EXPECT_EQ(testhost::console(), "a report line\n");
    std::vector<host::DiagnosticCount> d = host::take_diagnostics();
    ASSERT_EQ(d.size(), 102u);
    EXPECT_EQ(d[0].text, "Extreme distance: j=0, k=0");
    EXPECT_EQ(d[0].count, 3);
    EXPECT_EQ(d[99].text, "Extreme distance: j=99, k=0");
    EXPECT_EQ(d[100].text, "further lines like \"Extreme distance: j=%d, k=%d\"");
    // 50 texts past the table, three times; the other format also found
    // the table full.
    EXPECT_EQ(d[100].count, 150);
    EXPECT_EQ(d[101].text, "further lines like \"x=%.2f %s\"");
    EXPECT_EQ(d[101].count, 3);
    EXPECT_TRUE(host::take_diagnostics().empty());
    // Counting stopped with the take: the line prints.
    host::diagnostic("Zero col pop at col time %d (pid %d)\n", 3, 4);
    EXPECT_EQ(testhost::console(), "a report line\nZero col pop at col time 3 (pid 4)\n");

    host::count_diagnostics(true);
    host::diagnostic("x=%.2f %s\n", 0.5, "a");
    host::diagnostic("x=%.2f %s\n", 0.5, "a");
    host::diagnostic("x=%.2f %s\n", 0.25, "b");
    host::diagnostic("y=%ld %g\n", 7L, 0.5);
    host::diagnostic("y=%ld %g\n", 7L, 0.5);
    d = host::take_diagnostics();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].text, "x=0.50 a");
    EXPECT_EQ(d[0].count, 2);
    EXPECT_EQ(d[1].text, "x=0.25 b");
    EXPECT_EQ(d[2].text, "y=7 0.5");
    EXPECT_EQ(d[2].count, 2);

    // Past a hundred formats, one bucket.
    host::count_diagnostics(true);
    static char formats[201][16];
    for (int f = 0; f < 201; ++f) {
        std::snprintf(formats[f], sizeof formats[f], "f%d %%d\n", f);
        host::diagnostic(formats[f], 1);
        host::diagnostic(formats[f], 2);
    }
    d = host::take_diagnostics();
    // f0 to f49 fill the table, f50 to f149 have a bucket each.
    ASSERT_EQ(d.size(), 201u);
    double total = 0;
    for (const auto &e : d) total += e.count;
    EXPECT_EQ(total, 402);
    EXPECT_EQ(d.back().text, "further lines of other forms");
    EXPECT_EQ(d.back().count, 2 * 51);
}
