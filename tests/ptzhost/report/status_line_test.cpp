// The status line from the records alone, on a fake screen and a fake
// clock: what it says per camera, that it is drawn at most once per 200 ms,
// steps aside for every line written and is gone after the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/output.h"
#include "report/status_line.h"

namespace {

using ptzhost::CallRecord;
using ptzhost::FrameRecord;
using ptzhost::ReplyRecord;
using ptzhost::StatusLine;
using ptzhost::FrameEndRecord;
using Bytes = std::vector<std::uint8_t>;

// These frames differ only in the byte before FF: 02 makes the line say "focus auto", 03 "focus
// manual". The low digit of the 81 header addresses camera 1, so tests of another camera spell out
// their own bytes.
const Bytes focusAuto = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
const Bytes focusManual = {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF};
// Moves the head and says nothing of the focus, so it adds to the waiting count and leaves the
// focus word as it was.
const Bytes panRight = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
const Bytes zoomInquiry = {0x81, 0x09, 0x04, 0x47, 0xFF};
// 88 is the VISCA broadcast header, so this frame has no single camera of its own; the test that
// sends it still records it under camera 1.
const Bytes addressSet = {0x88, 0x30, 0x01, 0xFF};

// What the screen was told, in order: "show TEXT" or "clear".
struct FakeScreen {
    std::vector<std::string> events;
    // Moves only when a test moves it, which lets a test stand exactly on either side of the 200
    // ms limit.
    std::int64_t nowMs = 1000;
    // The last event decides: a "clear" gives an empty string, a "show" gives its text. A screen
    // never drawn on gives an empty string too, so tests that must tell the two apart look at
    // events instead.
    std::string shown() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (*it == "clear") {
                return "";
            }
            // Drops the five characters of "show ", the prefix lineOn puts before each text.
            return it->substr(5);
        }
        return "";
    }
    // Counts draws alone. A clear is no draw, so the tests of the 200 ms limit can compare counts
    // without minding the clears in between.
    std::size_t draws() const {
        std::size_t n = 0;
        for (const std::string &e : events) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            n += e.rfind("show ", 0) == 0 ? 1 : 0;
        }
        return n;
    }
};

// The callbacks hold the screen by reference, so the FakeScreen must outlive the line; the tests
// declare it first for that reason. No column callback is given here, and the line is then drawn
// in its long form. The test of the screen's columns builds its own line with a third callback.
StatusLine lineOn(FakeScreen &s) {
    return StatusLine({[&s](const std::string &t) { s.events.push_back("show " + t); },
                       [&s] { s.events.push_back("clear"); }},
                      [&s] { return s.nowMs; });
}

CallRecord move(std::int64_t pan, std::int64_t tilt, std::int64_t zoom, std::uint8_t camera = 1) {
    CallRecord r;
    r.function = "kovax_movePtz";
    // The order is pan, tilt, zoom, the order in which the line prints them. The result keeps its
    // default, which counts as accepted; the test of a refused move sets it afterwards.
    r.args = {pan, tilt, zoom};
    r.camera = camera;
    return r;
}

using ptzhost::Fate;

// Frame n leaves at tick n, or on the tick given; it waits until its end.
FrameRecord frame(std::uint64_t n, Bytes bytes, std::uint8_t camera = 1) {
    FrameRecord f;
    f.id = n;
    // Tests that need two frames on one tick overwrite this after the call. The id stays unique,
    // and it is what ties replies and ends to their frame.
    f.tick = n;
    f.bytes = std::move(bytes);
    f.camera = camera;
    return f;
}

// A reply to frame n: it decides nothing.
ReplyRecord reply(std::uint64_t n, Bytes bytes, std::uint8_t camera = 1) {
    ReplyRecord r;
    r.tick = n;
    // Names the frame answered. The tick alone could not, since several frames may leave on the
    // same one.
    r.frameId = n;
    r.bytes = std::move(bytes);
    r.camera = camera;
    return r;
}

// The end of frame n, with the fate the session decided.
FrameEndRecord ended(std::uint64_t n, Fate fate, std::uint8_t camera = 1) {
    FrameEndRecord e;
    e.frameId = n;
    e.tick = n;
    // The fate alone settles how the frame is counted: each one used here takes it off the waiting
    // count, and only some add to the unanswered count.
    e.fate = fate;
    e.camera = camera;
    return e;
}

TEST(StatusLine, SaysTheLastMoveTheFocusModeAndTheFramesWaiting) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    EXPECT_EQ(line.text(), "") << "nothing known before a record names a camera";
    // A call sets the speeds but not the focus mode, which stays "?" until a focus frame has been
    // recorded.
    line.call(move(3000, -1500, 40));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus ?, 0 waiting");
    line.frame(frame(1, focusAuto));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus auto, 1 waiting");
    line.frame(frame(2, panRight));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus auto, 2 waiting");
    // 41 is an ACK and 51 a completion, both for socket 1. Neither lowers the count, because the
    // line leaves that decision to the end record and does not read it out of the reply bytes.
    line.reply(reply(1, {0x90, 0x41, 0xFF}));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus auto, 2 waiting") << "an ACK ends nothing";
    line.reply(reply(1, {0x90, 0x51, 0xFF}));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus auto, 2 waiting") << "until its end";
    line.frameEnd(ended(1, Fate::completed));
    line.reply(reply(2, {0x90, 0x60, 0x02, 0xFF}));
    // An error is still an answer: the wait ends, and no "unanswered" part appears.
    line.frameEnd(ended(2, Fate::error));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus auto, 0 waiting");

    // A frame that comes with its replies already in, one left unanswered,
    // an inquiry answered, a broadcast that waits for nothing.
    FrameRecord done = frame(3, focusManual, 1);
    // Replies already inside the frame record change the count no more than separate ones do; the
    // frame waits until the end record that follows.
    done.replies = {reply(3, {0x90, 0x41, 0xFF}), reply(3, {0x90, 0x51, 0xFF})};
    line.frame(done);
    line.frameEnd(ended(3, Fate::completed));
    line.frame(frame(4, panRight));
    line.frame(frame(5, zoomInquiry));
    line.frame(frame(6, addressSet, 1));
    // Of frames 3 to 6, the third and sixth have ended by now, so frames 4 and 5 make up the "2
    // waiting" below.
    line.frameEnd(ended(6, Fate::unawaited));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus manual, 2 waiting");
    // Takes frame 4 off the waiting count and adds it to the unanswered ones, a part the line
    // shows only once it is above zero.
    line.frameEnd(ended(4, Fate::unanswered));
    line.reply(reply(5, {0x90, 0x50, 0x01, 0x02, 0x03, 0x04, 0xFF}));
    line.frameEnd(ended(5, Fate::completed));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus manual, 0 waiting, 1 unanswered");

    // A frame whose socket the broadcast IF_Clear emptied: its end says it.
    line.frame(frame(7, panRight));
    line.reply(reply(7, {0x88, 0x01, 0x00, 0x01, 0xFF}));
    // Cancelled frames stop waiting without being counted as unanswered, so that figure stays at
    // 1.
    line.frameEnd(ended(7, Fate::cancelled));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus manual, 0 waiting, 1 unanswered");
    // Two frames on one tick: the one answered stops waiting, not the other.
    FrameRecord recall = frame(8, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x01, 0xFF});
    FrameRecord inquiry = frame(9, zoomInquiry);
    // Both frames now carry tick 8 while their ids remain 8 and 9. A line that matched by tick
    // could end the wrong one, or both.
    inquiry.tick = recall.tick;
    line.frame(recall);
    line.frame(inquiry);
    line.reply(reply(9, {0x90, 0x50, 0x00, 0x00, 0x00, 0x00, 0xFF}));
    line.frameEnd(ended(9, Fate::completed));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus manual, 1 waiting, 1 unanswered");
    // Frame 8 is the second one unanswered, after frame 4, and the total runs on for the whole
    // session.
    line.frameEnd(ended(8, Fate::unanswered));
    EXPECT_EQ(line.text(), "camera 1: pan 3000 tilt -1500 zoom 40, focus manual, 0 waiting, 2 unanswered");

    CallRecord refused = move(1, 1, 1);
    // A negative result marks the call as refused, so its speeds must not reach the line.
    refused.result = -2;
    line.call(refused);
    CallRecord exec;
    exec.function = "kovax_execute";
    exec.args = {19, 300};
    line.call(exec);
    line.call(move(0, 0, 0));
    EXPECT_EQ(line.text(), "camera 1: pan 0 tilt 0 zoom 0, focus manual, 0 waiting, 2 unanswered")
        << "a refused move and other calls leave the speeds";
}

TEST(StatusLine, ShowsSeveralCamerasSideBySideByTheirNumber) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    // Camera 3 is heard of first and still printed second: the parts are sorted by camera number,
    // not by first appearance.
    line.call(move(-2000, 0, 0, 3));
    line.frame(frame(1, {0x83, 0x01, 0x04, 0x38, 0x02, 0xFF}, 3));
    line.call(move(1000, 0, 0, 1));
    FrameRecord pan = frame(2, panRight, 1);
    // Puts camera 1's frame on the same tick as camera 3's, so that the end below has to find its
    // frame by more than the tick.
    pan.tick = 1;
    line.frame(pan);
    // Camera 3's reply for its tick-1 frame ends its wait, not camera 1's.
    line.reply(reply(1, {0xB0, 0x51, 0xFF}, 3));
    line.frameEnd(ended(1, Fate::completed, 3));
    EXPECT_EQ(line.text(), "camera 1: pan 1000 tilt 0 zoom 0, focus ?, 1 waiting | "
                           "camera 3: pan -2000 tilt 0 zoom 0, focus auto, 0 waiting");
}

// As the end line counts them: those cut off among the unanswered, those
// not waited for and those ambiguous apart.
TEST(StatusLine, CountsTheUnansweredFramesOfEachCameraAsTheEndLineDoes) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    for (std::uint64_t n = 1; n <= 4; ++n) {
        // Only the second frame sets a focus mode. No call is recorded at all, which is why the
        // speeds print as 0.
        line.frame(frame(n, n == 2 ? focusAuto : panRight));
    }
    line.frameEnd(ended(1, Fate::unanswered));
    // Counts like the unanswered frame before it, giving 2. The two fates after it end their waits
    // and add nothing, so the waiting count still comes down from 4 to 0.
    line.frameEnd(ended(2, Fate::cutOff));
    line.frameEnd(ended(3, Fate::notWaited));
    line.frameEnd(ended(4, Fate::ambiguous));
    EXPECT_EQ(line.text(), "camera 1: pan 0 tilt 0 zoom 0, focus auto, 0 waiting, 2 unanswered");
}

TEST(StatusLine, SaysTheCameraIsAwayUntilItIsBack) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    // A start record without camera parameters still gives one camera, numbered 1.
    line.start({});
    ptzhost::LinkRecord lost;
    lost.state = ptzhost::LinkRecord::State::lost;
    line.link(lost);
    EXPECT_TRUE(line.away());
    EXPECT_EQ(line.text(), "camera away, reconnecting | camera 1: pan 0 tilt 0 zoom 0, focus ?, 0 waiting");
    // The link's state shortens along with the camera's part. This form has 24 characters, so it
    // fits in 30 uncut.
    EXPECT_EQ(line.fitted(30), "away | cam 1: 0/0/0 ? 0w");
    ptzhost::LinkRecord back;
    back.state = ptzhost::LinkRecord::State::back;
    line.link(back);
    EXPECT_FALSE(line.away());
    EXPECT_EQ(line.text(), "camera 1: pan 0 tilt 0 zoom 0, focus ?, 0 waiting");
}

// The start of a run of three cameras.
ptzhost::StartRecord threeCameras() {
    ptzhost::StartRecord start;
    // Only the number of entries matters to these tests: three entries make cameras 1 to 3, and
    // the strings appear nowhere in the line.
    start.cameraParameters = {"a", "b", "c"};
    return start;
}

TEST(StatusLine, ShowsEveryCameraFromTheFirstTick) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    line.start(threeCameras());
    EXPECT_TRUE(screen.events.empty()) << "the start line comes first";
    // The first tick draws even though no call or frame has come, so every camera is visible from
    // the beginning with zero speeds and an unknown focus.
    line.tick({});
    EXPECT_EQ(screen.shown(), "camera 1: pan 0 tilt 0 zoom 0, focus ?, 0 waiting | "
                              "camera 2: pan 0 tilt 0 zoom 0, focus ?, 0 waiting | "
                              "camera 3: pan 0 tilt 0 zoom 0, focus ?, 0 waiting");

    FakeScreen alone;
    StatusLine one = lineOn(alone);
    one.start({});
    one.tick({});
    EXPECT_EQ(alone.shown(), "camera 1: pan 0 tilt 0 zoom 0, focus ?, 0 waiting");
}

// Three cameras, each with a part to say, on screens of several widths:
// the parts get shorter, all alike, and only the narrowest cuts the line.
struct WidthCase {
    // The width handed to fitted(), and the upper bound for the length of what it returns.
    std::size_t columns;
    const char *line;
};

class StatusLineWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(StatusLineWidth, ShortensEveryCameraBeforeCuttingAny) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    line.start(threeCameras());
    line.call(move(3000, -1500, 40, 1));
    line.frame(frame(1, focusAuto, 1));
    line.frame(frame(2, {0x82, 0x01, 0x04, 0x38, 0x03, 0xFF}, 2));
    line.frame(frame(3, {0x82, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF}, 2));
    // Camera 2 had two frames out. This ends one as unanswered and leaves the other, hence "1
    // waiting, 1 unanswered" in its part.
    line.frameEnd(ended(3, Fate::unanswered, 2));
    const std::string fitted = line.fitted(GetParam().columns);
    EXPECT_EQ(fitted, GetParam().line);
    // Characters and columns are the same here because the line is plain ASCII.
    EXPECT_LE(fitted.size(), GetParam().columns);
}

// The four forms of this line are 183, 156, 76 and 49 characters long. A width takes the longest
// form that fits: 170 is too narrow for 183 and gets 156, 60 is too narrow for 76 and gets 49. At
// 30 even the shortest is too long, so it is cut after its 30th character, in the middle of camera
// 2's part.
INSTANTIATE_TEST_SUITE_P(
    Screens, StatusLineWidth,
    ::testing::Values(
        WidthCase{200, "camera 1: pan 3000 tilt -1500 zoom 40, focus auto, 1 waiting | "
                       "camera 2: pan 0 tilt 0 zoom 0, focus manual, 1 waiting, 1 unanswered | "
                       "camera 3: pan 0 tilt 0 zoom 0, focus ?, 0 waiting"},
        WidthCase{170, "cam 1: pan 3000 tilt -1500 zoom 40, auto, 1 waiting | "
                       "cam 2: pan 0 tilt 0 zoom 0, manual, 1 waiting, 1 unanswered | "
                       "cam 3: pan 0 tilt 0 zoom 0, ?, 0 waiting"},
        // An 80-column terminal leaves 79 for the line.
        WidthCase{79, "cam 1: 3000/-1500/40 auto 1w | cam 2: 0/0/0 manual 1w 1u | cam 3: 0/0/0 ? 0w"},
        WidthCase{60, "1:3000/-1500/40 a 1w|2:0/0/0 m 1w 1u|3:0/0/0 ? 0w"},
        WidthCase{30, "1:3000/-1500/40 a 1w|2:0/0/0 m"}));

TEST(StatusLine, DrawsWhatFitsTheScreensColumns) {
    FakeScreen screen;
    // Captured by reference, so a later assignment acts like resizing the terminal.
    std::size_t columns = 79;
    StatusLine line({[&screen](const std::string &t) { screen.events.push_back("show " + t); },
                     [&screen] { screen.events.push_back("clear"); }, [&columns] { return columns; }},
                    [&screen] { return screen.nowMs; });
    line.start(threeCameras());
    line.tick({});
    EXPECT_EQ(screen.shown(), "cam 1: 0/0/0 ? 0w | cam 2: 0/0/0 ? 0w | cam 3: 0/0/0 ? 0w");
    columns = 200;
    // Without this step the new width would have to wait, since a draw may follow the last one
    // only after 200 ms. No record has changed anything; the width alone causes the redraw.
    screen.nowMs += 200;
    line.tick({});
    EXPECT_EQ(screen.shown(), line.text()) << "a wider terminal gets the long form at the next draw";
}

TEST(StatusLine, DrawsAtMostOnceEvery200MsOfItsClock) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    line.call(move(100, 0, 0));
    ASSERT_EQ(screen.draws(), 1u) << "the first line at once";
    // Every pass changes the text, and the clock ends at 1150, still inside the 200 ms that began
    // with the draw at 1000. The changes are kept, not drawn.
    for (int i = 1; i <= 50; ++i) {
        line.call(move(100 + i, 0, 0));
        screen.nowMs += 3; // 150 ms in all
    }
    EXPECT_EQ(screen.draws(), 1u);
    EXPECT_EQ(screen.shown(), "camera 1: pan 100 tilt 0 zoom 0, focus ?, 0 waiting");
    // 199 ms after the first draw, the last moment at which a tick must still hold back; 1200
    // below is the first at which it may draw.
    screen.nowMs = 1199;
    line.tick({});
    EXPECT_EQ(screen.draws(), 1u);
    screen.nowMs = 1200;
    line.tick({});
    EXPECT_EQ(screen.draws(), 2u) << "a tick draws what changed meanwhile";
    EXPECT_EQ(screen.shown(), "camera 1: pan 150 tilt 0 zoom 0, focus ?, 0 waiting");
    screen.nowMs += 1000;
    line.tick({});
    EXPECT_EQ(screen.draws(), 2u) << "nothing changed: nothing drawn";

    // Five seconds of a record every millisecond: at most 5 draws a second.
    const std::int64_t from = screen.nowMs;
    const std::size_t before = screen.draws();
    // Each millisecond brings a new text, so there is something to draw at every chance. 5000 ms
    // hold 25 slots of 200 ms, which is the upper bound below; the lower one leaves a little
    // slack.
    for (std::int64_t t = 0; t < 5000; ++t) {
        screen.nowMs = from + t;
        line.call(move(t, 0, 0));
    }
    EXPECT_LE(screen.draws() - before, 25u);
    EXPECT_GE(screen.draws() - before, 20u) << "and it keeps up";
}

TEST(StatusLine, StepsAsideForEachLineAndIsGoneAfterTheEnd) {
    FakeScreen screen;
    StatusLine line = lineOn(screen);
    // The output's text lines, written to a scratch stream, with the line
    // as their guard and sink, the way the tool wires them.
    std::FILE *stream = std::tmpfile();
    // Stops the test here, before an Output could be given a null stream.
    ASSERT_NE(stream, nullptr);
    {
        // The inner block ends the output's life before the stream is closed.
        ptzhost::Output output(ptzhost::textFormat, stream);
        // The line is wired in twice: as a sink it receives the records, as the guard it is told
        // to clear itself before other text is written.
        output.addSink(line);
        output.setLineGuard(&line);
        output.call(move(3000, 0, 0));
        EXPECT_EQ(screen.events, (std::vector<std::string>{"show camera 1: pan 3000 tilt 0 zoom 0, focus ?, 0 waiting"}))
            << "the call's line written, then the line drawn";
        screen.nowMs += 200;
        output.frame(frame(1, focusAuto));
        // One "show" from the call, then a "clear" and a "show" from the frame. The size is
        // asserted because the next lines index into the events.
        ASSERT_EQ(screen.events.size(), 3u);
        EXPECT_EQ(screen.events[1], "clear") << "taken away before the frame's line";
        EXPECT_EQ(screen.events[2], "show camera 1: pan 3000 tilt 0 zoom 0, focus auto, 1 waiting");
        screen.nowMs += 10;
        output.error({"the camera sends more than was asked"});
        EXPECT_EQ(screen.events.back(), "clear") << "a message on standard error follows";
        // More than 200 ms have passed since the last draw, so the tick may draw. The text is the
        // same as before, but having been cleared it must be drawn again.
        screen.nowMs += 300;
        output.tick({});
        EXPECT_EQ(screen.shown(), "camera 1: pan 3000 tilt 0 zoom 0, focus auto, 1 waiting") << "and it comes back";
        output.end({});
        EXPECT_EQ(screen.events.back(), "clear");
        const std::size_t atEnd = screen.events.size();
        // Moves well past the 200 ms limit, so that silence afterwards comes from the end and not
        // from the limit.
        screen.nowMs += 1000;
        output.call(move(1, 0, 0));
        output.tick({});
        EXPECT_EQ(screen.events.size(), atEnd) << "nothing after the end";
        output.setLineGuard(nullptr);
    }
    std::fclose(stream);
}

TEST(StatusLine, FinishingClearsAShownLineOnce) {
    FakeScreen screen;
    {
        StatusLine line = lineOn(screen);
        line.call(move(1, 2, 3));
        line.finish();
        line.finish();
    }
    EXPECT_EQ(screen.events,
              (std::vector<std::string>{"show camera 1: pan 1 tilt 2 zoom 3, focus ?, 0 waiting", "clear"}));
}

} // namespace
