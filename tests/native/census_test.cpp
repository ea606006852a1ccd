// The colonised-population rule and the counting queries built on it.
#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "test_host.h"
#include "velquor.h"

namespace {

// The queries take the number of patients from the global study context, which outlives a test, so
// each test sets it before its first query.
class CensusTest : public ::testing::Test {
protected:
    void SetUp() override { testhost::reset(); }
};

// The discharge day still counts for both kinds, but the first day differs: an importation counts
// from its admission, an acquisition only from the day after its coltime. With coltime 5 and
// discharge 8, days 6 to 8 count.
TEST_F(CensusTest, ColonisedPopulationRuleForOneRecord) {
    augrec weird = fx::importation(3, 2, 6);
    weird.coltime = 0;  // importation flags but not colonised
    struct Case {
        const char *what;
        augrec rec;
        int day;
        int expected;
    } cases[] = {
        {"importation on its admission day", fx::importation(1, 4, 8), 4, 1},
        {"importation before admission", fx::importation(1, 4, 8), 3, 0},
        {"importation on discharge day", fx::importation(1, 4, 8), 8, 1},
        {"importation after discharge", fx::importation(1, 4, 8), 9, 0},
        {"acquisition on its own day", fx::acquisition(2, 1, 8, 5, 1, 1), 5, 0},
        {"acquisition the next day", fx::acquisition(2, 1, 8, 5, 1, 1), 6, 1},
        {"acquisition on discharge day", fx::acquisition(2, 1, 8, 5, 1, 1), 8, 1},
        {"acquisition after discharge", fx::acquisition(2, 1, 8, 5, 1, 1), 9, 0},
        {"coltime 0 is never counted", weird, 4, 0},
        {"uncolonised", fx::uncolonised(4, 1, 8), 4, 0},
    };
    // Each case passes a single record as the array, so the patient count must be 1; a larger one
    // would read past it.
    fx::set_context(1, 10);
    for (const Case &c : cases)
        EXPECT_EQ(col_pop(&c.rec, c.day), c.expected) << c.what;
}

// Importations 1 (days 2..6) and 3 (days 4..9), acquisition 2 (from 1 on
// day 3, out on 5), uncolonised 4.
std::vector<augrec> small_ward() {
    return {fx::importation(1, 2, 6), fx::acquisition(2, 1, 5, 3, 1, 1),
            fx::importation(3, 4, 9), fx::uncolonised(4, 1, 9)};
}

TEST_F(CensusTest, CountsOverAWard) {
    std::vector<augrec> arr = small_ward();
    fx::set_context(4, 10);
    // Day 3 stays at 1 because patient 2 is colonised that day and counts from day 4, when patient
    // 3 arrives too, giving 3. On day 6 patient 2 has left, leaving 2.
    const int col[] = {0, 0, 1, 1, 3, 3, 2, 1, 1, 1, 0};  // days 0..10
    // The count rises on days 3 and 5, the day after each importation is admitted, and does not
    // fall when those patients are discharged.
    const int out[] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 2, 2};
    for (int d = 0; d <= 10; ++d) {
        EXPECT_EQ(col_pop(arr.data(), d), col[d]) << d;
        EXPECT_EQ(out_pop(arr.data(), d), out[d]) << d;
        EXPECT_EQ(avoideddays(arr.data(), d, d), col[d]) << d;
    }
    // Both ends of the range are included, so days 2 to 6 add up to 10; a range that ends before
    // it starts gives 0.
    EXPECT_EQ(avoideddays(arr.data(), 2, 6), 1 + 1 + 3 + 3 + 2);
    EXPECT_EQ(avoideddays(arr.data(), 5, 4), 0);
    EXPECT_EQ(num_imports(arr.data()), 2);
    EXPECT_EQ(testhost::console(), "");
}

TEST_F(CensusTest, CountsReadOnlyTheStudyPatients) {
    std::vector<augrec> arr = small_ward();
    // The array still holds four records, but patient 3 now lies beyond the count, so day 5 gives
    // 2 instead of 3 and one importation is left.
    fx::set_context(2, 10);
    EXPECT_EQ(col_pop(arr.data(), 5), 2);
    EXPECT_EQ(num_imports(arr.data()), 1);
    fx::set_context(0, 10);
    EXPECT_EQ(col_pop(arr.data(), 5), 0);
    EXPECT_EQ(out_pop(arr.data(), 5), 0);
    EXPECT_EQ(num_imports(arr.data()), 0);
    EXPECT_EQ(tot_groups(arr.data()), 0);
    fx::set_context(-3, 10);
    EXPECT_EQ(tot_groups(arr.data()), 0);
}

TEST_F(CensusTest, TotGroupsCountsDistinctPositiveGroupsOfImportations) {
    struct Case {
        const char *what;
        std::vector<int> groups;  // one importation each; 0 = not imported
        int expected;
    };
    const Case cases[] = {
        {"7, 7, 3, 0", {7, 7, 3, 0}, 2},
        {"no importations", {}, 0},
        {"negative values take no count", {-2, 5, -2, -9, 5}, 1},
        {"group zero on an importation", {0, 0}, 0},
        {"all distinct", {4, 1, 2, 3}, 4},
    };
    for (const Case &c : cases) {
        std::vector<augrec> arr;
        int pid = 1;
        for (int g : c.groups) {
            arr.push_back(fx::importation(pid++, 1, 5));
            // The label is overwritten after the record is built, so a zero or negative group sits
            // on a record still flagged as an importation and must be skipped for its value alone.
            arr.back().group = g;
        }
        // Acquisitions carry groups too, but only importations count.
        arr.push_back(fx::acquisition(pid++, 1, 5, 2, 1, 42));
        // The size includes the acquisition just appended, so its group 42 is within reach and
        // would raise every expected count by one if acquisitions were counted.
        fx::set_context(static_cast<int>(arr.size()), 10);
        EXPECT_EQ(tot_groups(arr.data()), c.expected) << c.what;
    }
}

}  // namespace
