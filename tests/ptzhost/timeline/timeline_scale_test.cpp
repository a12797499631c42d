// The time scale: one scale where nothing is squeezed; stretches where
// nothing happened drawn narrow, under a third of the width together, and
// left alone where squeezing would not make them narrower.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "timeline_scale.h"

namespace {

using namespace ptzhost::timeline;
using TimelineRun = ptzhost::timeline::Run;

constexpr double left = 150;
constexpr double right = 1564;

TimelineRun runOf(const std::vector<std::int64_t> &callTimes, const std::vector<std::int64_t> &frameTimes) {
    TimelineRun run;
    for (const std::int64_t t : callTimes) {
        run.calls.push_back({t, "1", "move 1 0 0", "kovax_movePtz", {1, 0, 0}, 0, std::nullopt});
    }
    for (const std::int64_t t : frameTimes) {
        Frame f;
        f.timeMs = t;
        f.tick = static_cast<std::uint64_t>(t / 200);
        run.frames.push_back(f);
    }
    return run;
}

double idleWidth(const TimeScale &s, const std::vector<Squeeze> &idle) {
    double w = 0;
    for (const Squeeze &q : idle) {
        w += s.x(q.toMs) - s.x(q.fromMs);
    }
    return w;
}

TEST(TimeScale, WithoutIdleStretchesIsOneScale) {
    const TimeScale s(2000, left, right);
    EXPECT_DOUBLE_EQ(s.x(0), left);
    EXPECT_DOUBLE_EQ(s.x(2000), right);
    EXPECT_DOUBLE_EQ(s.x(500), left + (right - left) / 4);
    EXPECT_DOUBLE_EQ(s.pxPerMs(), (right - left) / 2000);
    EXPECT_TRUE(s.squeezed().empty());
}

TEST(TimeScale, IdleStretchesAreTheGapsOverTwoSecondsBetweenAnyEvents) {
    TimelineRun run = runOf({0, 1000, 9000}, {200, 1200, 3200});
    EXPECT_EQ(idleStretches(run, 20000).front().fromMs, 3200);
    // A reply long after its frame is an event too: idle starts after it.
    run.frames[2].settledMs = 4400;
    const std::vector<Squeeze> idle = idleStretches(run, 20000);
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_EQ(idle[0].fromMs, 4400);
    EXPECT_EQ(idle[0].toMs, 9000);
    EXPECT_EQ(idle[1].fromMs, 9000); // up to the end of the run
    EXPECT_EQ(idle[1].toMs, 20000);
    // Exactly two seconds is not idle yet.
    EXPECT_TRUE(idleStretches(runOf({0, 2000}, {}), 2000).empty());
}

struct SqueezeCase {
    const char *name;
    std::vector<std::int64_t> calls;
    std::int64_t endMs;
};

class SqueezesIdle : public testing::TestWithParam<SqueezeCase> {};

TEST_P(SqueezesIdle, UnderAThirdOfTheWidthInTimeOrder) {
    const SqueezeCase &c = GetParam();
    const TimelineRun run = runOf(c.calls, {});
    const std::vector<Squeeze> idle = idleStretches(run, c.endMs);
    ASSERT_FALSE(idle.empty());
    const TimeScale s(c.endMs, left, right, idle);
    EXPECT_DOUBLE_EQ(s.x(0), left);
    EXPECT_NEAR(s.x(c.endMs), right, 1e-9);
    EXPECT_LT(idleWidth(s, idle), (right - left) / 3);
    double before = s.x(0);
    for (std::int64_t ms = 1; ms <= c.endMs; ms += 37) {
        EXPECT_GE(s.x(ms), before) << ms;
        before = s.x(ms);
    }
    // Outside the squeezed stretches, one scale.
    for (std::size_t i = 1; i < c.calls.size(); ++i) {
        const std::int64_t a = c.calls[i - 1];
        const std::int64_t b = c.calls[i];
        if (b - a <= idleLongerThanMs) {
            EXPECT_NEAR(s.x(b) - s.x(a), static_cast<double>(b - a) * s.pxPerMs(), 1e-6);
        }
    }
}

std::vector<std::int64_t> everyFewSeconds() {
    std::vector<std::int64_t> t;
    for (std::int64_t ms = 0; ms < 3'600'000; ms += 2800) {
        t.push_back(ms);
        t.push_back(ms + 200);
    }
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SqueezesIdle,
    testing::Values(SqueezeCase{"tourWithALongWait", {0, 200, 1000, 1600, 2400, 4600, 34600, 35000, 39000}, 49200},
                    SqueezeCase{"idleFromTheStart", {30000, 30200, 31000}, 31400},
                    SqueezeCase{"anHourOfShortGaps", everyFewSeconds(), 3'600'400}),
    [](const testing::TestParamInfo<SqueezeCase> &p) { return std::string(p.param.name); });

TEST(TimeScale, AStretchTheBusyScaleDrawsNarrowStaysUnsqueezed) {
    // Twenty minutes busy at one call a second, then 2.5 s of nothing: at
    // the busy scale that stretch is a few pixels, narrower than a break.
    std::vector<std::int64_t> calls;
    for (std::int64_t ms = 0; ms <= 1'200'000; ms += 1000) {
        calls.push_back(ms);
    }
    calls.push_back(1'202'500);
    const TimelineRun run = runOf(calls, {});
    const std::vector<Squeeze> idle = idleStretches(run, 1'202'500);
    ASSERT_EQ(idle.size(), 1u);
    const TimeScale s(1'202'500, left, right, idle);
    EXPECT_TRUE(s.squeezed().empty());
    EXPECT_DOUBLE_EQ(s.pxPerMs(), (right - left) / 1'202'500);
}

TEST(TimeScale, HiddenIsInsideASqueezedStretchOnly) {
    const TimelineRun run = runOf({0, 200, 10000}, {});
    const TimeScale s(10200, left, right, idleStretches(run, 10200));
    ASSERT_EQ(s.squeezed().size(), 1u);
    EXPECT_FALSE(s.hidden(200));
    EXPECT_TRUE(s.hidden(201));
    EXPECT_TRUE(s.hidden(9999));
    EXPECT_FALSE(s.hidden(10000));
    EXPECT_DOUBLE_EQ(s.x(200), s.squeezed()[0].x0);
    EXPECT_DOUBLE_EQ(s.x(10000), s.squeezed()[0].x1);
}

} // namespace
