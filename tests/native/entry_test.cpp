// The entry point: set-up console text, the trace file and refused inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "sampler/run_outcome.h"
#include "sampler/trace_file.h"
#include "sampler_fixture.h"
#include "test_host.h"

namespace {

// Runs the sampler's entry point on tiny wards and checks what a caller can observe: console text,
// trace file, error messages, and how often the random state is fetched and returned. A small
// valid ward is the common start, and a test changes one or two settings or spoils an input before
// running it. The host's records of console, draws and random state are shared between runs, so
// they are reset before a run whose counts are checked. Refusals of bad input come before the
// random state is fetched, while failures after that point must still return it once.
fx::Ward small_ward() {
    fx::Ward w;
    w.span = 10;
    w.genmodel = 3;
    w.add(fx::importation(1, 1, 5));
    w.add(fx::acquisition(2, 2, 6, 3, 1, 1));
    w.add(fx::uncolonised(3, 1, 10));
    w.set_result(1, 2, 1);
    w.set_result(2, 4, 1);
    w.set_result(2, 5, 0);
    return w;
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

TEST_F(EntryTest, StartUpReportComesBeforeTheFileLine) {
    fx::Ward w = small_ward();
    w.n_iter = 0;
    w.run();
    auto lines = testhost::console_lines();
    // Fatal on purpose: with fewer lines the indexing below would run past the end of the vector.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Initialise sequences");
    EXPECT_EQ(lines[1], "");
    // Patient 1 is positive on day 2 and patient 2 on day 4, which gives 2; patient 2, colonised
    // on day 3, tests negative on day 5, the one false negative.
    EXPECT_EQ(lines[2], "TP: 2");
    EXPECT_EQ(lines[3], "FN: 1");
    EXPECT_EQ(lines[4].substr(0, 4), "ll1 ");
    EXPECT_EQ(lines[7], "ll4 0.0000");
    EXPECT_EQ(lines[8].substr(0, 3), "LL ");
    EXPECT_EQ(lines[9], "File: " + w.trace_path());
    // The exact count shows that nothing is printed after the file line when no iteration runs.
    EXPECT_EQ(lines.size(), 10u);
}

TEST_F(EntryTest, NoIterationsLeavesAnEmptyTraceAndDrawsNothing) {
    for (int n_iter : {0, -3}) {
        // SetUp runs once per test, not once per pass, so without this the second pass would count
        // two fetches and two returns.
        testhost::reset();
        fx::Ward w = small_ward();
        w.n_iter = n_iter;
        w.run();
        EXPECT_TRUE(w.trace_lines().empty());
        std::ifstream in(w.trace_path());
        EXPECT_TRUE(in.good());
        EXPECT_TRUE(testhost::draws().empty());
        EXPECT_EQ(testhost::rng_gets(), 1);
        EXPECT_EQ(testhost::rng_puts(), 1);
    }
}

TEST_F(EntryTest, TraceLinesHoldParametersCountsAndNetwork) {
    testhost::use_generator(7);
    fx::Ward w = small_ward();
    w.n_iter = 3;
    w.run();
    auto lines = w.trace_lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string &line : lines) {
        auto f = fx::split_tabs(line);
        // Ten fixed fields, then two blocks of one value per patient: 10 + 2 x 3 = 16.
        ASSERT_EQ(f.size(), 16u);
        EXPECT_EQ(f[0].find('.'), 1u);
        EXPECT_EQ(f[0].size(), 10u);  // "%.8f"
        EXPECT_EQ(f[6], "1");
        EXPECT_EQ(f[7], "1");
        EXPECT_EQ(f[8], "1");
        EXPECT_EQ(f[9].size() - f[9].find('.'), 7u);  // "%.6f"
        std::vector<std::string> network(f.begin() + 10, f.end());
        // In each block the uncolonised third patient is 0.
        EXPECT_EQ(network, (std::vector<std::string>{"1", "1", "0", "1", "1", "0"}));
        EXPECT_NE(line.back(), '\t');
    }
}

TEST_F(EntryTest, EmptyWardWritesTenFields) {
    testhost::use_generator(3);
    fx::Ward w;
    w.genmodel = 3;
    w.n_iter = 2;
    w.run();
    auto lines = w.trace_lines();
    ASSERT_EQ(lines.size(), 2u);
    // No patients means no network columns, so only the fixed part of the line is left.
    EXPECT_EQ(fx::split_tabs(lines[0]).size(), 10u);
    // 0 x ln p is -0.
    EXPECT_NE(testhost::console().find("ll1 -0.0000\n"), std::string::npos);
}

TEST_F(EntryTest, TraceNameFollowsPrefixAndRunNumber) {
    fx::Ward w = small_ward();
    w.n_iter = 0;
    w.prefix = fx::temp_dir() + "out_";
    w.run_id = 3;
    w.run();
    // Spelled out rather than taken from trace_path(), so that the naming itself is tested: prefix
    // and file name are joined with nothing between them.
    std::ifstream in(w.prefix + "WGS_mcmc3.txt");
    EXPECT_TRUE(in.good());
}

TEST_F(EntryTest, LongPrefixIsNotTruncated) {
    fx::Ward w = small_ward();
    w.n_iter = 0;
    // Directory and file name each stay below the usual 255-byte limit for one name (200, and 200
    // + 13 with the suffix), yet the whole path passes 400 characters.
    std::string dir = fx::temp_dir() + std::string(200, 'a');
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    w.prefix = dir + "/" + std::string(200, 'b');
    w.run();
    EXPECT_NE(testhost::console().find("File: " + w.trace_path() + "\n"), std::string::npos);
    std::ifstream in(w.trace_path());
    EXPECT_TRUE(in.good());
}

struct BadInput {
    const char *name;
    void (*spoil)(fx::Ward &);
    const char *message;
};

// Each entry breaks one input of small_ward. Vector positions count from 0 and messages from 1, so
// adm[1] is patient 2; a day of 11 is one past the span of 10.
const BadInput kBadInputs[] = {
    {"no study days", [](fx::Ward &w) { w.span = 0; }, "`studyspan` must be at least 1"},
    {"admission day 0", [](fx::Ward &w) { w.adm[1] = 0; }, "`adm` of patient 2 (pid 2) is 0"},
    {"discharge after span", [](fx::Ward &w) { w.dis[2] = 11; }, "`dis` of patient 3 (pid 3) is 11"},
    {"discharge before admission", [](fx::Ward &w) { w.adm[0] = 6; },
     "patient 1 (pid 1) is discharged on day 5, before its admission on day 6"},
    {"negative coltime", [](fx::Ward &w) { w.coltime[0] = -1; }, "`coltime` of patient 1"},
    {"coltime after span", [](fx::Ward &w) { w.coltime[1] = 11; }, "`coltime` of patient 2"},
    {"negative print_exp", [](fx::Ward &w) { w.print_exp = -0.5; }, "`print_exp`"},
    {"huge print_exp", [](fx::Ward &w) { w.print_exp = 8.5; }, "`print_exp`"},
    {"NaN print_exp", [](fx::Ward &w) { w.print_exp = 0.0 / 0.0; }, "`print_exp`"},
};

TEST_F(EntryTest, RefusedInputsRaiseBeforeAnythingIsPrintedOrDrawn) {
    for (const BadInput &c : kBadInputs) {
        SCOPED_TRACE(c.name);
        testhost::reset();
        fx::Ward w = small_ward();
        c.spoil(w);
        try {
            w.run();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const testhost::HostError &e) {
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
        EXPECT_EQ(testhost::console(), "");
        // Zero fetches: the refusal comes before the random state is taken, so there is none to
        // give back.
        EXPECT_EQ(testhost::rng_gets(), 0);
    }
}

TEST_F(EntryTest, NegativeSizesAreRefused) {
    fx::Ward w = small_ward();
    w.prefix = fx::temp_dir();
    // A vector cannot have a negative size, so the entry point is called directly with its count
    // set to -1.
    int n = -1, nseq = 0;
    // The interface takes strings as an array of char pointers; this one points into w.prefix,
    // which must not be resized before the call.
    char *prefixes[1] = {&w.prefix[0]};
    EXPECT_THROW(network_mcmc(&n, w.pid.data(), w.adm.data(), w.dis.data(), w.coltime.data(),
                              w.source.data(), w.group.data(), w.results.data(), &w.genmodel,
                              &nseq, nullptr, nullptr, &w.n_iter, &w.n_aug, &w.span,
                              w.stepsd.data(), w.prior.data(), &w.run_id, prefixes,
                              &w.print_exp, &w.augmode),
                 testhost::HostError);
}

TEST_F(EntryTest, UnopenableTraceFileIsAnErrorAfterTheRandomStateIsReturned) {
    fx::Ward w = small_ward();
    w.prefix = "/nonexistent-folder/velquor/";
    std::vector<double> before = w.stepsd;
    try {
        w.run();
        ADD_FAILURE() << "no error";
    } catch (const testhost::HostError &e) {
        EXPECT_NE(e.message.find("/nonexistent-folder/velquor/WGS_mcmc1.txt"), std::string::npos);
        EXPECT_NE(e.message.find("No such file or directory"), std::string::npos);
    }
    // One fetch matched by one return, although the run fails between them.
    EXPECT_EQ(testhost::rng_gets(), 1);
    EXPECT_EQ(testhost::rng_puts(), 1);
    EXPECT_TRUE(testhost::draws().empty());
    // No iteration ran, so the caller's step sizes must come back untouched.
    EXPECT_EQ(w.stepsd, before);
}

TEST_F(EntryTest, FailedTraceWriteIsAnError) {
    testhost::use_generator(5);
    fx::Ward w = small_ward();
    w.prefix = fx::temp_dir();
    // On Linux /dev/full opens normally but every write to it fails for lack of space, so the
    // error comes from writing, not opening. The prefix must be set first, as the link's name is
    // built from it.
    ASSERT_EQ(symlink("/dev/full", w.trace_path().c_str()), 0);
    // Enough lines to overflow an ordinary output buffer many times, so writes do reach the
    // device.
    w.n_iter = 5000;
    try {
        w.run();
        ADD_FAILURE() << "no error";
    } catch (const testhost::HostError &e) {
        EXPECT_NE(e.message.find(w.trace_path()), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("No space left on device"), std::string::npos) << e.message;
    }
    EXPECT_EQ(testhost::rng_puts(), 1);
}

TEST_F(EntryTest, FailedWriteLeavesOnlyWholeLines) {
    std::string path = fx::temp_dir() + "trace.txt";
    struct Case {
        const char *before, *after;
    };
    // A partial last line is cut back to the newline before it, a file ending in a newline is
    // unchanged, and one without any newline becomes empty.
    for (Case c : {Case{"1\t2\n3\t4\n5\t", "1\t2\n3\t4\n"}, Case{"1\t2\n", "1\t2\n"},
                   Case{"half a line", ""}}) {
        {
            // The inner scope closes the stream, so the text is on disk before the trim.
            std::ofstream out(path);
            out << c.before;
        }
        velquor::trim_to_last_line(path);
        std::ifstream in(path);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all, c.after);
    }
}

TEST_F(EntryTest, InterruptStopsBetweenIterations) {
    testhost::use_generator(5);
    testhost::interrupt_at_check(3);
    fx::Ward w = small_ward();
    w.n_iter = 10;
    try {
        w.run();
        ADD_FAILURE() << "no error";
    } catch (const testhost::HostError &e) {
        EXPECT_EQ(e.message, "velquor: interrupted after 3 iterations; the trace file holds them.");
    }
    // .C hands nothing back after an error: the outcome keeps what the
    // caller needs, the tuned step sizes among it.
    const velquor::RunOutcome &out = velquor::last_outcome();
    EXPECT_EQ(out.kind, velquor::OutcomeKind::Interrupted);
    EXPECT_EQ(out.iterations, 3);
    EXPECT_EQ(out.file, w.trace_path());
    ASSERT_TRUE(out.has_stepsd);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out.stepsd[k], w.stepsd[k]);
    // The file agrees with the message: one line for each of the three finished iterations.
    EXPECT_EQ(w.trace_lines().size(), 3u);
    EXPECT_EQ(testhost::rng_puts(), 1);
}

}  // namespace

namespace {

// Longer studies only come from corrupt days, and the exact kernel's
// evaluation has no other account of them.
TEST(ExactEntry, RefusesAStudyLongerThanItsCountsHold) {
    // A plain TEST has no fixture to reset the host for it.
    testhost::reset();
    fx::Ward w;
    // 2^22 is 4194304, the largest span accepted, so this is the smallest one refused.
    w.span = (1 << 22) + 1;
    w.genmodel = 3;
    w.add(fx::importation(1, 1, 5));
    try {
        w.run_exact();
        ADD_FAILURE() << "no error";
    } catch (const testhost::HostError &e) {
        EXPECT_EQ(e.message, "velquor: the exact kernel counts at most 4194304 study days; "
                             "`studyspan` is 4194305.");
    }
    EXPECT_EQ(testhost::console(), "");
    EXPECT_EQ(testhost::rng_gets(), 0);
}

}  // namespace
