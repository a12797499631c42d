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

} // namespace
} // namespace ptzhost
