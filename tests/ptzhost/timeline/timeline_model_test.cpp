// Which call became which frame: the timeline works it out from the calls
// and frames alone; these runs of the real driver have known answers.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "visca/hex.h"
#include "driver_run.h"
#include "timeline/frame_kind.h"
#include "timeline/svg.h"
#include "timeline/timeline_model.h"

namespace {

using namespace ptzhost::timeline;
using timeline_test::DriverRun;

using LinkSet = std::set<std::tuple<std::size_t, std::size_t, bool>>; // call, frame, replaced

LinkSet links(const Model &m) {
    LinkSet set;
    for (const Link &l : m.links) {
        set.insert({l.call, l.frame, l.replaced});
    }
    return set;
}

struct ReadCase {
    std::vector<std::uint8_t> bytes;
    FrameKind kind;
    const char *meaning;
};

class ReadsFrame : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsFrame, KindAndMeaning) {
    const FrameReading r = readFrame(GetParam().bytes);
    EXPECT_EQ(r.kind, GetParam().kind) << visca::hexBytes(GetParam().bytes);
    EXPECT_EQ(r.meaning, GetParam().meaning);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ReadsFrame,
    testing::Values(ReadCase{{0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, FrameKind::focusMode, "auto"},
                    ReadCase{{0x82, 0x01, 0x04, 0x38, 0x03, 0xFF}, FrameKind::focusMode, "manual"},
                    ReadCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF}, FrameKind::panTilt,
                             "pan right A6"},
                    ReadCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x88, 0x01, 0x01, 0xFF}, FrameKind::panTilt,
                             "pan left A6, tilt up 88"},
                    ReadCase{{0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF}, FrameKind::panTilt, "stop"},
                    ReadCase{{0x81, 0x01, 0x04, 0x07, 0x23, 0xFF}, FrameKind::zoom, "tele 3"},
                    ReadCase{{0x81, 0x01, 0x04, 0x07, 0x36, 0xFF}, FrameKind::zoom, "wide 6"},
                    ReadCase{{0x81, 0x01, 0x04, 0x08, 0x30, 0xFF}, FrameKind::focusDrive, "near 0"},
                    ReadCase{{0x81, 0x01, 0x04, 0x08, 0x21, 0xFF}, FrameKind::focusDrive, "far 1"},
                    ReadCase{{0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF}, FrameKind::iris, "down"},
                    ReadCase{{0x80, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF}, FrameKind::presetStore, "store 2"},
                    ReadCase{{0x81, 0x01, 0x04, 0x3F, 0x02, 0x06, 0xFF}, FrameKind::presetRecall, "recall 6"},
                    // A known command with a parameter byte it never takes.
                    ReadCase{{0x81, 0x01, 0x04, 0x07, 0x45, 0xFF}, FrameKind::zoom, "81 01 04 07 45 FF"},
                    ReadCase{{0x81, 0x01, 0x04, 0x07, 0x23}, FrameKind::other, "81 01 04 07 23"},
                    ReadCase{{}, FrameKind::other, ""}));

// A frame of no lane of its own, or one whose value the timeline cannot
// read, is labelled as the run recorded it; the bytes only when nothing was.
TEST(ReadsFrame, KeepsTheRecordedMeaningWhereItReadsNoValue) {
    const std::vector<std::uint8_t> absolute = {0x81, 0x01, 0x06, 0x02, 0x18, 0x14, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
    const FrameReading r = readFrame(absolute, "absolute position: pan 0, tilt 0 at speeds 18 14");
    EXPECT_EQ(r.kind, FrameKind::other);
    EXPECT_EQ(r.meaning, "absolute position: pan 0, tilt 0 at speeds 18 14");
    const std::vector<std::uint8_t> zoom = {0x81, 0x01, 0x04, 0x07, 0x23, 0xFF};
    EXPECT_EQ(readFrame(zoom, "zoom drive: tele speed 3").meaning, "tele 3") << "a lane's frame in its short form";
}

struct EscapeCase {
    std::string in;
    std::string out;
};

class EscapesForXml : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapesForXml, KeepsValidTextAndReplacesWhatXmlForbids) {
    EXPECT_EQ(ptzhost::svg::escape(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Text, EscapesForXml,
    testing::Values(EscapeCase{"<a href='x'>&\"</a>", "&lt;a href=&apos;x&apos;&gt;&amp;&quot;&lt;/a&gt;"},
                    EscapeCase{"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x93\xB7"},
                    EscapeCase{"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},            // invalid bytes
                    EscapeCase{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
                    EscapeCase{"\xEF\xBF\xBF", "\xEF\xBF\xBD"},                          // U+FFFF
                    EscapeCase{std::string("t\tn\nz\0\x1B", 7), "t\tn\nz\xEF\xBF\xBD\xEF\xBF\xBD"}));

// One call of each kind replaced before its frame left, and one of each
// carried; a refused preset and a repeated iris step are not replaced.
TEST(TimelineModel, LinksEachCallToTheFrameThatCarriedItsKind) {
    DriverRun d;
    d.move(3000, 0, 0);          // 0: auto focus, pan right...
    d.move(-3000, 0, 0);         // 1: ...replaced by pan left
    d.ticks(2);                  // frames 0 auto, 1 pan left
    d.move(0, 0, 0);             // 2: pan/tilt stop
    d.move(0, 0, 40);            // 3: zoom tele, replaced
    d.move(0, 0, -40);           // 4: zoom wide
    d.ticks(2);                  // frames 2 stop, 3 wide
    d.execute(19, 500);          // 5: focus near, replaced
    d.execute(19, -500);         // 6: focus far
    d.execute(20, 1);            // 7: iris up
    d.execute(20, 5);            // 8: iris up again: the same frame
    d.execute(102, 2);           // 9: recall 2, replaced
    d.execute(102, 3);           // 10: recall 3
    d.execute(103, 9);           // 11: refused, queues nothing
    d.execute(103, 1);           // 12: store 1
    d.ticks(4);                  // frames 4 far, 5 iris up, 6 store 1, 7 recall 3
    d.move(0, 0, 0);             // 13: zoom stop only
    d.settle();                  // frames 8 zoom stop, 9 manual focus
    ASSERT_EQ(d.run().frames.size(), 10u);

    const Model m = buildModel(d.run());
    EXPECT_EQ(links(m), (LinkSet{{0, 0, false}, {0, 1, true}, {1, 1, false}, {2, 2, false}, {3, 3, true},
                                 {4, 3, false}, {5, 4, true}, {6, 4, false}, {7, 5, false}, {8, 5, false},
                                 {12, 6, false}, {9, 7, true}, {10, 7, false}, {13, 8, false}}));
    ASSERT_EQ(m.countdowns.size(), 1u);
    EXPECT_EQ(m.countdowns[0].call, 13u);
    EXPECT_EQ(m.countdowns[0].frame, std::optional<std::size_t>(9));
    EXPECT_EQ(m.countdowns[0].fromMs, d.run().calls[13].timeMs);
    EXPECT_EQ(m.countdowns[0].toMs, d.run().frames[9].timeMs);
}

// Focus mode is fed by movement (auto, unless auto is on), code 32
// (manual) and code 33 (auto); a manual frame no call asked for ends the
// countdown, one that code 32 asked for does not.
TEST(TimelineModel, FocusModeFromMovementAndCodesAndTheCountdown) {
    DriverRun d;
    d.move(3000, 0, 0);          // 0: auto, replaced by...
    d.execute(32, 0);            // 1: ...manual
    d.ticks(2);                  // frames 0 manual, 1 pan right
    d.execute(33, 0);            // 2: auto
    d.move(0, 0, 0);             // 3: focus auto is on: only pan/tilt stop
    d.ticks(5);                  // frames 2 auto, 3 stop
    d.execute(32, 0);            // 4: manual; the countdown goes on
    d.settle();                  // frames 4 manual (call 4), 5 manual (countdown)
    ASSERT_EQ(d.run().frames.size(), 6u);

    const Model m = buildModel(d.run());
    EXPECT_EQ(links(m), (LinkSet{{0, 0, true}, {1, 0, false}, {0, 1, false}, {2, 2, false}, {3, 3, false},
                                 {4, 4, false}}));
    ASSERT_EQ(m.countdowns.size(), 1u);
    EXPECT_EQ(m.countdowns[0].call, 3u);
    EXPECT_EQ(m.countdowns[0].frame, std::optional<std::size_t>(5));
}

TEST(TimelineModel, CountdownCutShortByTheEndRunsToTheEnd) {
    DriverRun d;
    d.move(3000, 0, 0);
    d.ticks(3);
    d.execute(19, 300);
    d.ticks(10);
    const Model m = buildModel(d.run());
    ASSERT_EQ(m.countdowns.size(), 1u);
    EXPECT_EQ(m.countdowns[0].call, 1u);
    EXPECT_FALSE(m.countdowns[0].frame.has_value());
    EXPECT_EQ(m.countdowns[0].toMs, 13 * 200);
}

Frame frame(std::int64_t timeMs, std::vector<std::uint8_t> bytes) {
    return {timeMs, static_cast<std::uint64_t>(timeMs / 200), std::move(bytes), "", Outcome::completed, "", std::nullopt};
}

Call call(std::int64_t timeMs, std::string function, std::vector<std::int64_t> args,
          std::optional<std::size_t> framesBefore = std::nullopt) {
    return {timeMs, "", "", std::move(function), std::move(args), 0, framesBefore};
}

Frame frameOf(std::uint8_t camera, std::int64_t timeMs, std::vector<std::uint8_t> bytes) {
    Frame f = frame(timeMs, std::move(bytes));
    f.camera = camera;
    return f;
}

Call callOf(std::uint8_t camera, std::int64_t timeMs, std::vector<std::int64_t> args) {
    Call c = call(timeMs, "kovax_movePtz", std::move(args));
    c.camera = camera;
    return c;
}

// Two cameras: each one's calls feed its own frames and arm its own
// countdown, which its own manual-focus frame ends.
TEST(TimelineModel, EachCameraHasItsOwnLinksAndCountdown) {
    ptzhost::timeline::Run run;
    run.info.cameras = 2;
    run.calls = {callOf(1, 0, {3000, 0, 0}), callOf(2, 2000, {-3000, 0, 0}), callOf(1, 4000, {0, 0, 0})};
    run.frames = {frameOf(1, 200, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}),
                  frameOf(1, 400, {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF}),
                  frameOf(2, 2200, {0x82, 0x01, 0x04, 0x38, 0x02, 0xFF}),
                  frameOf(2, 2400, {0x82, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x01, 0x03, 0xFF}),
                  frameOf(1, 4200, {0x81, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF}),
                  frameOf(2, 12200, {0x82, 0x01, 0x04, 0x38, 0x03, 0xFF}),
                  frameOf(1, 14200, {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF})};
    const Model m = buildModel(run);
    EXPECT_EQ(links(m), (LinkSet{{0, 0, false}, {0, 1, false}, {1, 2, false}, {1, 3, false}, {2, 4, false}}));
    ASSERT_EQ(m.countdowns.size(), 2u); // in the order they start
    EXPECT_EQ(m.countdowns[0].camera, 2);
    EXPECT_EQ(m.countdowns[0].call, 1u);
    EXPECT_EQ(m.countdowns[0].frame, std::optional<std::size_t>(5));
    EXPECT_EQ(m.countdowns[1].camera, 1);
    EXPECT_EQ(m.countdowns[1].call, 2u);
    EXPECT_EQ(m.countdowns[1].frame, std::optional<std::size_t>(6));
}

// A driver whose camera starts in auto focus sends no auto-focus frame for
// the first movement; the pan/tilt frame leaving first shows that, and the
// movement is not taken as replaced by the later manual frame.
TEST(TimelineModel, FocusModeLeavesFirstSoAValueNotSentBeforeAnotherKindQueuedNothing) {
    ptzhost::timeline::Run run;
    run.calls = {call(0, "kovax_movePtz", {3000, 0, 0}), call(200, "kovax_execute", {32, 0})};
    run.frames = {frame(200, {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF}),
                  frame(400, {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF})};
    EXPECT_EQ(links(buildModel(run)), (LinkSet{{0, 0, false}, {1, 1, false}}));
}

// A call made at the moment of a frame counts as made after it, unless it
// says how many frames had left before it.
TEST(TimelineModel, FramesBeforeOrdersACallAtTheMomentOfAFrame) {
    const std::vector<Frame> frames = {frame(200, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}),
                                       frame(400, {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF})};
    ptzhost::timeline::Run after;
    after.calls = {call(200, "kovax_movePtz", {3000, 0, 0})};
    after.frames = frames;
    EXPECT_EQ(links(buildModel(after)), (LinkSet{{0, 1, false}}));

    ptzhost::timeline::Run before = after;
    before.calls[0].framesBefore = 0;
    EXPECT_EQ(links(buildModel(before)), (LinkSet{{0, 0, false}, {0, 1, false}}));
}

} // namespace
