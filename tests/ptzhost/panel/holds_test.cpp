// Which page holds a camera and when a silent page's drives are let go, on
// a clock of the test's own.
#include <gtest/gtest.h>

#include "panel/holds.h"

namespace ptzhost {
namespace {

constexpr std::int64_t lapse = Holds::lapseMs;

TEST(Holds, AHeldMovementOfASilentPageIsLetGoAfterTheLapseOnly) {
    Holds h;
    h.heard("a", 0);
    h.moved(1, "a", true);
    EXPECT_TRUE(h.lapsed(lapse - 1).empty());
    const std::vector<LetGo> stops = h.lapsed(lapse);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].camera, 1);
    EXPECT_TRUE(stops[0].movement);
    EXPECT_FALSE(stops[0].focus);
    EXPECT_TRUE(h.lapsed(10 * lapse).empty()) << "a drive is let go once";
    EXPECT_FALSE(h.holding(1));
}

TEST(Holds, HeartbeatsKeepAHoldAlive) {
    Holds h;
    h.heard("a", 0);
    h.moved(2, "a", true);
    h.focused(2, "a", true);
    for (std::int64_t t = 250; t <= 5000; t += 250) {
        h.heard("a", t);
        EXPECT_TRUE(h.lapsed(t + 10).empty()) << "at " << t;
    }
    const std::vector<LetGo> stops = h.lapsed(5000 + lapse);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_TRUE(stops[0].movement && stops[0].focus);
}

TEST(Holds, AStopLetsGoWhoeverHeldAndNothingIsLeftToLapse) {
    Holds h;
    h.heard("a", 0);
    h.moved(1, "a", true);
    h.heard("b", 10);
    h.moved(1, "b", false); // another page stopped it
    EXPECT_TRUE(h.lapsed(10 * lapse).empty());
}

TEST(Holds, OnlyTheSilentPagesDrivesAreLetGo) {
    Holds h;
    h.heard("a", 0);
    h.heard("b", 0);
    h.moved(1, "a", true);
    h.moved(2, "b", true);
    h.heard("b", 900);
    const std::vector<LetGo> stops = h.lapsed(lapse + 100);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].camera, 1);
    EXPECT_TRUE(h.holding(2));
}

TEST(Holds, AClosingPageLetsGoOfItsOwnDrivesAtOnce) {
    Holds h;
    h.heard("a", 0);
    h.heard("b", 0);
    h.moved(1, "a", true);
    h.focused(3, "a", true);
    h.moved(2, "b", true);
    const std::vector<LetGo> stops = h.releasedBy("a");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].camera, 1);
    EXPECT_TRUE(stops[0].movement && !stops[0].focus);
    EXPECT_EQ(stops[1].camera, 3);
    EXPECT_TRUE(!stops[1].movement && stops[1].focus);
    EXPECT_TRUE(h.holding(2));
    EXPECT_TRUE(h.releasedBy("a").empty());
}

TEST(Holds, APageNeverHeardOfLapsesAtOnce) {
    Holds h;
    h.moved(1, "ghost", true);
    EXPECT_EQ(h.lapsed(0).size(), 1u);
}

// Pages that come and go do not grow the list without end; a page that
// holds a camera is never forgotten while it does, and one that cannot be
// remembered lapses rather than drives unwatched.
TEST(Holds, ManyPagesForgetTheSilentOnesButNotAHolder) {
    Holds h;
    h.heard("holder", 0);
    h.moved(1, "holder", true);
    for (std::size_t i = 0; i < 3 * Holds::mostClients; ++i) {
        h.heard("page" + std::to_string(i), static_cast<std::int64_t>(i) * lapse);
        h.heard("holder", static_cast<std::int64_t>(i) * lapse);
    }
    const std::int64_t last = static_cast<std::int64_t>(3 * Holds::mostClients - 1) * lapse;
    EXPECT_TRUE(h.lapsed(last + 1).empty());
    EXPECT_TRUE(h.holding(1));
}

// A page heard again after a lapse stop is told, once, which of its drives
// were stopped: what it still holds it asks for again.
TEST(Holds, APageHeardAgainIsToldOnceWhatTheLapseStopped) {
    Holds h;
    h.heard("a", 0);
    h.heard("b", 0);
    h.moved(1, "a", true);
    h.focused(2, "a", true);
    h.moved(3, "b", true);
    EXPECT_TRUE(h.stoppedWhileQuiet("a").empty()) << "nothing was stopped yet";
    h.heard("b", 900);
    ASSERT_EQ(h.lapsed(lapse).size(), 2u);
    h.heard("a", lapse + 500);
    const std::vector<LetGo> told = h.stoppedWhileQuiet("a");
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].camera, 1);
    EXPECT_TRUE(told[0].movement && !told[0].focus);
    EXPECT_EQ(told[1].camera, 2);
    EXPECT_TRUE(!told[1].movement && told[1].focus);
    EXPECT_TRUE(h.stoppedWhileQuiet("a").empty()) << "told once";
    EXPECT_TRUE(h.stoppedWhileQuiet("b").empty()) << "b was never stopped";
    EXPECT_TRUE(h.holding(3));
}

// A drive asked since the stop (by the page itself or another one) is the
// camera's state now: the stop is no longer the page's to take up.
TEST(Holds, ADriveAskedSinceTheLapseStopIsNotToldAgain) {
    struct Case {
        const char *name;
        void (*since)(Holds &);
    };
    const Case cases[] = {
        {"the page moved again", [](Holds &h) { h.moved(1, "a", true); }},
        {"another page stopped it", [](Holds &h) { h.moved(1, "b", false); }},
        {"another page drove it", [](Holds &h) { h.moved(1, "b", true); }},
    };
    for (const Case &c : cases) {
        Holds h;
        h.heard("a", 0);
        h.moved(1, "a", true);
        h.focused(1, "a", true);
        ASSERT_EQ(h.lapsed(lapse).size(), 1u);
        h.heard("b", lapse);
        c.since(h);
        const std::vector<LetGo> told = h.stoppedWhileQuiet("a");
        ASSERT_EQ(told.size(), 1u) << c.name;
        EXPECT_TRUE(!told[0].movement && told[0].focus) << c.name << ": the focus drive is still told";
    }
}

TEST(Holds, ARequestThatNamesNoPageIsToldNothing) {
    Holds h;
    h.moved(1, "", true);
    ASSERT_EQ(h.lapsed(0).size(), 1u);
    EXPECT_TRUE(h.stoppedWhileQuiet("").empty());
}

} // namespace
} // namespace ptzhost
