// Which controller camsim's TCP listener lets in, on a clock of the test's
// own: eight at once, a ninth in place of one silent for over a minute.
#include <gtest/gtest.h>

#include <vector>

#include "camsim_app/admission.h"

namespace {

using camsim::app::admit;
using camsim::app::Verdict;

// One row of the rule's table. A connection is known by its position in lastHeardMs, so an empty
// list means nobody is connected and replaced is an index into that list.
struct AdmissionCase {
    const char *what;
    std::vector<std::uint64_t> lastHeardMs;
    std::uint64_t nowMs;
    Verdict verdict;
    std::size_t replaced; // with replace
    // The longest silence among the connected, not the first found: 59000 in the row where one was
    // heard at now - 59000 and the others later.
    std::uint64_t silentMs; // with replace and refuse
};

class Admits : public testing::TestWithParam<AdmissionCase> {};

TEST_P(Admits, TheControllerTheRuleSays) {
    const AdmissionCase &c = GetParam();
    const auto a = admit(c.lastHeardMs, c.nowMs);
    EXPECT_EQ(a.verdict, c.verdict) << c.what;
    // A take verdict has no silence to report, so the zeros in those rows are not compared.
    if (c.verdict != Verdict::take) {
        EXPECT_EQ(a.silentMs, c.silentMs) << c.what;
    }
    // Only a replacement names a connection, so the 0 in the refuse rows is not compared either.
    if (c.verdict == Verdict::replace) {
        EXPECT_EQ(a.replaced, c.replaced) << c.what;
    }
}

constexpr std::uint64_t minute = 60000;
// 600000 ms, large enough that now - 5 * minute stays above zero in unsigned arithmetic.
constexpr std::uint64_t now = 10 * minute; // in most cases

// The limit is strict: 60000 ms of silence refuses, 60001 replaces.
INSTANTIATE_TEST_SUITE_P(
    Rule, Admits,
    testing::Values(
        AdmissionCase{"none connected", {}, 0, Verdict::take, 0, 0},
        AdmissionCase{"seven connected, all silent for long", {0, 0, 0, 0, 0, 0, 0}, now, Verdict::take, 0, 0},
        AdmissionCase{"eight heard within the minute", {now - 1000, now - 2000, now, now, now - 59000, now, now, now}, now, Verdict::refuse, 0,
             59000},
        AdmissionCase{"silent exactly a minute is not over it", {now, now, now, now - minute, now, now, now, now}, now, Verdict::refuse, 0,
             minute},
        AdmissionCase{"one silent a minute and a millisecond", {now, now, now, now, now, now - minute - 1, now, now}, now, Verdict::replace, 5,
             minute + 1},
        AdmissionCase{"two silent: the longer goes", {now, now - 2 * minute, now, now - 5 * minute, now, now - 3 * minute, now, now}, now,
             Verdict::replace, 3, 5 * minute},
        AdmissionCase{"equally silent: the first of them", {now, now - 2 * minute, now - 2 * minute, now, now, now, now, now}, now,
             Verdict::replace, 1, 2 * minute},
        AdmissionCase{"heard after now counts as just heard", {now + 5, now + 5, now + 5, now + 5, now + 5, now + 5, now + 5, now + 5}, now,
             Verdict::refuse, 0, 0},
        AdmissionCase{"the first one is the silent one", {0, now, now, now, now, now, now, now}, now, Verdict::replace, 0, now}));

} // namespace
