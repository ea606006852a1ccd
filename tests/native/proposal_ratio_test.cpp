// Log proposal ratios: values over a ward with known censuses, the edge
// cases that give infinities and NaN, and the warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"

namespace {

constexpr double kA = 0.3;  // a colonisation is proposed as an importation
constexpr double kB = 0.4;  // a proposed importation founds its own group
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kPos = 2;     // where the patient under test sits
constexpr int kPid = 10;

void expect_value(double got, double want, const std::string &what) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    else if (std::isinf(want))
        EXPECT_EQ(got, want) << what;
    else
        EXPECT_NEAR(got, want, 1e-12) << what;
}

// Around the patient at kPos: importations 1 (days 1..20), 2 (3..20) and
// 3 (6..8), acquisition 4 (colonised day 5, counted from 6), uncolonised 5.
// On day 7 four others are colonised; two importations came in before day 4.
std::vector<augrec> ward_around(const augrec &patient) {
    std::vector<augrec> arr = {fx::importation(1, 1, 20), fx::importation(2, 3, 20),
                               patient, fx::importation(3, 6, 8),
                               fx::acquisition(4, 1, 20, 5, 1, 1), fx::uncolonised(5, 1, 20)};
    fx::set_context(static_cast<int>(arr.size()), 20);
    return arr;
}

// Only the patient and one uncolonised neighbour on either side.
std::vector<augrec> lonely_ward(const augrec &patient) {
    std::vector<augrec> arr = {fx::uncolonised(1, 1, 20), fx::uncolonised(2, 1, 20),
                               patient, fx::uncolonised(3, 1, 20)};
    fx::set_context(static_cast<int>(arr.size()), 20);
    return arr;
}

const augrec kAcq = fx::acquisition(kPid, 4, 15, 7, 1, 1);
const augrec kOwnImp = fx::importation(kPid, 4, 15);
const augrec kJoinedImp = fx::importation(kPid, 4, 15, 1);

augrec with_group(augrec r, int group) {
    r.group = group;
    return r;
}

augrec moved_to(augrec r, int coltime, int source) {
    r.coltime = coltime;
    r.source = source;
    r.imported = 0;
    return r;
}

class ProposalRatioTest : public ::testing::Test {
protected:
    void SetUp() override {
        testhost::reset();
        allneg = 0;
    }
};

TEST_F(ProposalRatioTest, AcquisitionToImportation) {
    const int maxday = 12;  // 9 days from admission
    struct Case {
        const char *what;
        bool lonely;
        int genmodel;
        int new_group;
        double expected;
        const char *console;
    } cases[] = {
        {"TD", false, 0, 1, std::log(0.7 / 0.3 / 4 / 9), ""},
        {"IS own group", false, 1, kPid, std::log(0.7 / 0.3 / 4 / 9 / 0.4), ""},
        {"IS joins a group", false, 1, 1, std::log(0.7 / 0.3 / 4 / 9) - std::log(2 * 0.6), ""},
        {"no source on old's day", true, 0, 1, kInf, "Warning: old colpop = 0\n"},
        {"no source, IS joins nobody", true, 1, 1, kInf,
         "Warning: old colpop = 0\nWarning (A->I): outpop = 0\n"},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = c.lonely ? lonely_ward(kAcq) : ward_around(kAcq);
        const augrec newrec = with_group(kOwnImp, c.new_group);
        testhost::clear_console();
        expect_value(lpr_acq2imp(newrec, arr[kPos], kA, kB, maxday, kPos, c.genmodel),
                     c.expected, c.what);
        EXPECT_EQ(testhost::console(), c.console) << c.what;
    }
}

TEST_F(ProposalRatioTest, ImportationToAcquisition) {
    const int maxday = 12;
    struct Case {
        const char *what;
        bool lonely;
        augrec old;
        int new_day;
        int genmodel;
        double expected;
        const char *console;
    } cases[] = {
        // Day 7: the four others plus old itself, which is taken out.
        {"TD", false, kOwnImp, 7, 0, std::log(0.3 / 0.7 * 4 * 9), ""},
        {"IS had its own group", false, kOwnImp, 7, 1, std::log(0.3 / 0.7 * 4 * 9 * 0.4), ""},
        {"IS had joined a group", false, kJoinedImp, 7, 1,
         std::log(0.3 / 0.7 * 4 * 9) + std::log(2 * 0.6), ""},
        {"only old colonised", true, kOwnImp, 7, 0, -kInf, "Warning: old colpop = 1\n"},
        {"nobody on new's day", true, kOwnImp, 16, 0, kNaN, "Warning: old colpop = 0\n"},
        {"IS joined, nobody admitted before", true, kJoinedImp, 7, 1, -kInf,
         "Warning: old colpop = 1\nWarning (I -> A): outpop = 0\n"},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = c.lonely ? lonely_ward(c.old) : ward_around(c.old);
        const augrec newrec = moved_to(c.old, c.new_day, 1);
        testhost::clear_console();
        expect_value(lpr_imp2acq(newrec, arr[kPos], kA, kB, maxday, kPos, c.genmodel),
                     c.expected, c.what);
        EXPECT_EQ(testhost::console(), c.console) << c.what;
    }
}

TEST_F(ProposalRatioTest, AcquisitionMovedInTime) {
    // Three importations throughout; two more on days 6..10 (earlier case)
    // or one from day 6 (later case).
    auto ward = [](const augrec &old, bool earlier) {
        std::vector<augrec> arr = {fx::importation(1, 1, 20), fx::importation(2, 1, 20), old,
                                   fx::importation(3, 1, 20)};
        if (earlier) {
            arr.push_back(fx::importation(4, 6, 10));
            arr.push_back(fx::importation(5, 6, 10));
        } else {
            arr.push_back(fx::importation(4, 6, 20));
        }
        fx::set_context(static_cast<int>(arr.size()), 20);
        return arr;
    };
    struct Case {
        const char *what;
        int old_day, new_day, new_source;
        bool earlier;
        double expected;
    } cases[] = {
        // C(8) = 5 counts old itself (colonised since day 4), C(4) = 3.
        {"later", 4, 8, 1, false, std::log(4.0) - std::log(3.0)},
        // C(8) = 5 and C(12) = 3; old counts on neither day.
        {"earlier", 12, 8, 1, true, std::log(5.0) - std::log(3.0)},
        {"same day, same source", 12, 12, 1, true, 0.0},
        {"same day, new source", 12, 12, 3, true, 0.0},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = ward(fx::acquisition(kPid, 1, 20, c.old_day, 2, 2), c.earlier);
        const augrec newrec = moved_to(arr[kPos], c.new_day, c.new_source);
        expect_value(lpr_acq2acq(newrec, arr[kPos], kPos), c.expected, c.what);
    }
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(ProposalRatioTest, ImportationChangesGroup) {
    struct Case {
        const char *what;
        augrec old;
        int new_group;
        double expected;
    } cases[] = {
        {"unchanged", kJoinedImp, 1, 0.0},
        {"joined to own", kJoinedImp, kPid, std::log(0.6 / 0.4 / 2)},
        {"own to joined", kOwnImp, 1, std::log(0.4 / 0.6 * 2)},
        {"between joined groups", kJoinedImp, 2, 0.0},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = ward_around(c.old);
        expect_value(lpr_imp2imp(with_group(c.old, c.new_group), arr[kPos], kB, kPos),
                     c.expected, c.what);
    }
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(ProposalRatioTest, AddAndRemoveAcquisition) {
    // 12 days on the ward; four sources on day 7.
    struct Case {
        const char *what;
        int allneg, n;
        double add, remove;
    } cases[] = {
        {"room to add and remove", 5, 2, std::log(3.0 * 12 * 4 / 0.7 / 3),
         std::log(0.7 * 2 / 12 / 4 / 2)},
        {"last possible removal", 5, 4, std::log(1.0 * 12 * 4 / 0.7 / 5), kInf},
        {"nothing left to remove", 5, 5, -kInf, kNaN},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = ward_around(kAcq);
        allneg = c.allneg;
        expect_value(lpr_addacq(arr[kPos], kA, c.n, kPos), c.add, std::string("add ") + c.what);
        expect_value(lpr_removeacq(arr[kPos], kA, c.n, kPos), c.remove,
                     std::string("remove ") + c.what);
    }
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(ProposalRatioTest, AddAndRemoveImportation) {
    // allneg 6 and n 2: log(4/3/0.3) to add, log(2*0.3/3) to remove.
    const double add = std::log(4.0 / 3 / 0.3);
    const double remove = std::log(2 * 0.3 / 3);
    struct Case {
        const char *what;
        augrec rec;
        int genmodel;
        double add, remove;
    } cases[] = {
        {"TD", kJoinedImp, 0, add, remove},
        {"IS own group", kOwnImp, 1, add - std::log(0.4), remove + std::log(0.4)},
        // Two importations before day 4: O - 1 = 1.
        {"IS joins a group", kJoinedImp, 1, add - std::log(0.6), remove + std::log(0.6)},
        // Only importation 1 came in before day 3.
        {"IS joins, one before", fx::importation(kPid, 3, 15, 1), 1, -kInf, kInf},
        {"IS joins, none before", fx::importation(kPid, 1, 15, 1), 1, kNaN, kNaN},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr = ward_around(c.rec);
        allneg = 6;
        expect_value(lpr_addimp(arr[kPos], kA, kB, 2, c.genmodel, kPos), c.add,
                     std::string("add ") + c.what);
        expect_value(lpr_removeimp(arr[kPos], kA, kB, 2, c.genmodel, kPos), c.remove,
                     std::string("remove ") + c.what);
    }
    allneg = 6;
    std::vector<augrec> arr = ward_around(kJoinedImp);
    expect_value(lpr_removeimp(arr[kPos], kA, kB, 5, 0, kPos), kInf, "remove, n = allneg - 1");
    expect_value(lpr_removeimp(arr[kPos], kA, kB, 6, 0, kPos), kNaN, "remove, n = allneg");
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(ProposalRatioTest, NoPatientsMakesEveryCountZero) {
    std::vector<augrec> arr = ward_around(kAcq);
    fx::set_context(0, 20);
    allneg = 5;
    arr[0] = kAcq;  // position 0: nothing before it

    testhost::clear_console();
    expect_value(lpr_acq2imp(with_group(kOwnImp, 1), arr[0], kA, kB, 12, 0, 1), kInf,
                 "acq2imp");
    EXPECT_EQ(testhost::console(), "Warning: old colpop = 0\nWarning (A->I): outpop = 0\n");

    arr[0] = kJoinedImp;
    testhost::clear_console();
    expect_value(lpr_imp2acq(moved_to(kJoinedImp, 7, 1), arr[0], kA, kB, 12, 0, 1), kNaN,
                 "imp2acq");
    EXPECT_EQ(testhost::console(), "Warning: old colpop = 0\nWarning (I -> A): outpop = 0\n");

    expect_value(lpr_addimp(arr[0], kA, kB, 2, 1, 0), kNaN, "addimp O - 1");
    expect_value(lpr_removeimp(arr[0], kA, kB, 2, 1, 0), kNaN, "removeimp O - 1");
    arr[0] = kAcq;
    expect_value(lpr_acq2acq(moved_to(kAcq, 9, 1), arr[0], 0), kNaN, "acq2acq later");
    expect_value(lpr_addacq(arr[0], kA, 2, 0), -kInf, "addacq");
}

}  // namespace
