// The time scale: one scale where nothing is squeezed; stretches where
// nothing happened drawn narrow, under a third of the width together, and
// left alone where squeezing would not make them narrower.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "timeline/timeline_model.h"
#include "timeline_layout.h"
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

// The frames as the model reads them.
std::vector<FrameReading> readingsOf(const TimelineRun &run) { return buildModel(run).frames; }

Frame frameAt(std::int64_t t, std::vector<std::uint8_t> bytes, std::optional<std::int64_t> settled = std::nullopt) {
    Frame f;
    f.timeMs = t;
    f.tick = static_cast<std::uint64_t>(t / 200);
    f.bytes = std::move(bytes);
    f.settledMs = settled;
    return f;
}

const std::vector<std::uint8_t> panRight1 = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
const std::vector<std::uint8_t> panStop1 = {0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF};
const std::vector<std::uint8_t> panRight2 = {0x82, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
const std::vector<std::uint8_t> manual1 = {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF};
const std::vector<std::uint8_t> zoomTele1 = {0x81, 0x01, 0x04, 0x07, 0x23, 0xFF};
const std::vector<std::uint8_t> zoomStop1 = {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF};
const std::vector<std::uint8_t> focusNear1 = {0x81, 0x01, 0x04, 0x08, 0x32, 0xFF};
const std::vector<std::uint8_t> recall1 = {0x81, 0x01, 0x04, 0x3F, 0x02, 0x01, 0xFF};
const std::vector<std::uint8_t> absolute1 = {0x81, 0x01, 0x06, 0x02, 0x18, 0x18, 0x00, 0x01, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};

// Where nothing moves, and only there, a long stretch is idle: frames out
// of the run's 20 s, and the idle stretches expected.
struct StillCase {
    const char *name;
    std::vector<Frame> frames;
    std::vector<MotionSample> motion;
    std::vector<std::pair<std::int64_t, std::int64_t>> idle;
};

void PrintTo(const StillCase &c, std::ostream *os) { *os << c.name; }

class StillOnly : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillOnly, AMovingStretchIsNeverIdle) {
    TimelineRun run;
    run.frames = GetParam().frames;
    run.motion = GetParam().motion;
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (const Squeeze &s : idleStretches(run, readingsOf(run), 20000)) {
        found.emplace_back(s.fromMs, s.toMs);
    }
    EXPECT_EQ(found, GetParam().idle);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StillOnly,
    ::testing::Values(
        // The pan runs from 0.4 s until its stop at 10.4 s, through the
        // manual-focus frame at 10.2 s; still after the stop.
        StillCase{"panUntilItsStop",
                  {frameAt(400, panRight1), frameAt(10200, manual1), frameAt(10400, panStop1)},
                  {},
                  {{10400, 20000}}},
        StillCase{"stoppedPan", {frameAt(400, panRight1), frameAt(600, panStop1)}, {}, {{600, 20000}}},
        // A drive never stopped runs to the end of the run.
        StillCase{"zoomNeverStopped", {frameAt(400, zoomTele1)}, {}, {}},
        StillCase{"zoomStopped", {frameAt(400, zoomTele1), frameAt(5000, zoomStop1)}, {}, {{5000, 20000}}},
        StillCase{"focusDriveRunning", {frameAt(400, focusNear1), frameAt(9000, manual1)}, {}, {}},
        // Another camera's drive keeps the picture moving too.
        StillCase{"otherCameraPans",
                  {frameAt(400, panRight1), frameAt(600, panRight2), frameAt(3000, panStop1)},
                  {},
                  {}},
        // A recall or an absolute move is under way until its completion.
        StillCase{"recallUnderWay", {frameAt(400, recall1, 8000)}, {}, {{8000, 20000}}},
        StillCase{"absoluteMoveUnderWay", {frameAt(400, absolute1, 6000)}, {}, {{6000, 20000}}},
        // The camera's own motion: a position that changes tick by tick
        // leaves no long stretch; a flat one keeps only its ends.
        StillCase{"motionSampled",
                  {frameAt(400, manual1)},
                  {{400, 0, 0, 0}, {600, 1, 0, 0}, {800, 2, 0, 0}, {1000, 3, 0, 0}, {1200, 3, 0, 0}, {4000, 3, 0, 0},
                   {4200, 3, 1, 0}, {4400, 3, 2, 0}, {4600, 3, 2, 0}, {19000, 3, 2, 0}},
                  {{1000, 4000}, {4400, 20000}}}),
    [](const ::testing::TestParamInfo<StillCase> &p) { return std::string(p.param.name); });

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
    EXPECT_EQ(idleStretches(run, readingsOf(run), 20000).front().fromMs, 3200);
    // A reply long after its frame is an event too: idle starts after it.
    run.frames[2].settledMs = 4400;
    const std::vector<Squeeze> idle = idleStretches(run, readingsOf(run), 20000);
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_EQ(idle[0].fromMs, 4400);
    EXPECT_EQ(idle[0].toMs, 9000);
    EXPECT_EQ(idle[1].fromMs, 9000); // up to the end of the run
    EXPECT_EQ(idle[1].toMs, 20000);
    // Exactly two seconds is not idle yet.
    EXPECT_TRUE(idleStretches(runOf({0, 2000}, {}), {}, 2000).empty());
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
    const std::vector<Squeeze> idle = idleStretches(run, readingsOf(run), c.endMs);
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
    const std::vector<Squeeze> idle = idleStretches(run, readingsOf(run), 1'202'500);
    ASSERT_EQ(idle.size(), 1u);
    const TimeScale s(1'202'500, left, right, idle);
    EXPECT_TRUE(s.squeezed().empty());
    EXPECT_DOUBLE_EQ(s.pxPerMs(), (right - left) / 1'202'500);
}

TEST(TimeScale, HiddenIsInsideASqueezedStretchOnly) {
    const TimelineRun run = runOf({0, 200, 10000}, {});
    const TimeScale s(10200, left, right, idleStretches(run, readingsOf(run), 10200));
    ASSERT_EQ(s.squeezed().size(), 1u);
    EXPECT_FALSE(s.hidden(200));
    EXPECT_TRUE(s.hidden(201));
    EXPECT_TRUE(s.hidden(9999));
    EXPECT_FALSE(s.hidden(10000));
    EXPECT_DOUBLE_EQ(s.x(200), s.squeezed()[0].x0);
    EXPECT_DOUBLE_EQ(s.x(10000), s.squeezed()[0].x1);
}

} // namespace

// A break's length is rounded, never cut, and written one way a unit.
TEST(BreakLength, IsRoundedAndWrittenOneWayAUnit) {
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0.0 s"},          {9449, "9.4 s"},        {9450, "9.5 s"},       {59'949, "59.9 s"},
        {59'950, "1 min 0 s"}, {75'000, "1 min 15 s"}, {589'800, "9 min 50 s"}, {3'589'400, "59 min 49 s"},
        {3'599'499, "59 min 59 s"}, {3'599'500, "1 h 0 min"}, {7'529'999, "2 h 5 min"}};
    for (const auto &[ms, text] : cases) {
        EXPECT_EQ(ptzhost::timeline::lengthLabel(ms), text) << ms;
    }
}
