// The recording sink: what it keeps of the host's records for the picture.
#include <gtest/gtest.h>

#include "timeline/timeline_recorder.h"

namespace {

using ptzhost::FrameRecord;
using ptzhost::ReplyRecord;
using ptzhost::TimelineRecorder;
using ptzhost::timeline::Outcome;

using ptzhost::Fate;
using ptzhost::FrameEndRecord;

// Frame n leaves at tick n unless given another tick; its id is n.
FrameRecord frameWith(std::uint64_t n, std::vector<ReplyRecord> replies,
                      std::optional<std::uint64_t> tick = std::nullopt) {
    FrameRecord f;
    f.id = n;
    f.tick = tick.value_or(n);
    f.timeMs = static_cast<std::int64_t>(f.tick) * 200;
    f.bytes = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
    f.meaning = "focus mode: auto";
    f.replies = std::move(replies);
    return f;
}

ReplyRecord reply(std::vector<std::uint8_t> bytes, std::uint64_t frameId = 0) {
    ReplyRecord r;
    r.bytes = std::move(bytes);
    r.frameId = frameId;
    return r;
}

// The end of frame n with that fate.
FrameEndRecord ended(std::uint64_t n, Fate fate, std::uint8_t errorCode = 0, std::uint64_t cancelledBy = 0) {
    FrameEndRecord e;
    e.frameId = n;
    e.fate = fate;
    e.errorCode = errorCode;
    e.cancelledBy = cancelledBy;
    return e;
}

const ReplyRecord ack = reply({0x90, 0x41, 0xFF});
const ReplyRecord completion = reply({0x90, 0x51, 0xFF});

// The fate is the session's: the recorder reads it off the frames' end
// records, by the frame's id, never from the reply bytes or the tick.
TEST(TimelineRecorder, TakesEachFramesFateFromItsEndRecord) {
    TimelineRecorder r;
    r.frame(frameWith(1, {ack, completion}));
    r.frameEnd(ended(1, Fate::completed));
    r.frame(frameWith(2, {ack, reply({0x90, 0x61, 0x41, 0xFF})}));
    r.frameEnd(ended(2, Fate::error, 0x41));
    r.frame(frameWith(3, {ack}));
    r.frame(frameWith(4, {}));
    r.frame(frameWith(5, {}));
    r.reply(reply({0x90, 0x41, 0xFF}, 5));
    r.reply(reply({0x90, 0x51, 0xFF}, 5)); // later, named by its id
    r.reply(completion);                   // answers no frame
    EXPECT_EQ(r.run().frames[4].outcome, Outcome::unanswered) << "a reply decides nothing";
    r.frameEnd(ended(5, Fate::completed));
    r.frame(frameWith(6, {})); // a broadcast
    r.frameEnd(ended(6, Fate::unawaited));
    r.frame(frameWith(7, {ack, completion}));
    r.frameEnd(ended(7, Fate::ambiguous));
    const auto &frames = r.run().frames;
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[0].outcome, Outcome::completed);
    EXPECT_EQ(frames[1].outcome, Outcome::error);
    EXPECT_EQ(frames[1].errorName, "command not executable");
    EXPECT_EQ(frames[2].outcome, Outcome::unanswered);
    EXPECT_EQ(frames[3].outcome, Outcome::unanswered);
    EXPECT_EQ(frames[4].outcome, Outcome::completed);
    EXPECT_EQ(frames[5].outcome, Outcome::noReply);
    EXPECT_EQ(frames[6].outcome, Outcome::ambiguous);
    EXPECT_EQ(frames[0].meaning, "focus mode: auto") << "the session's meaning, as recorded";
}

// Two frames on one tick (two cameras, a recall and an inquiry): each takes
// the fate of its own end; the title's counts are the end record's.
TEST(TimelineRecorder, TwoFramesOnOneTickKeepTheirOwnFates) {
    TimelineRecorder r;
    r.frame(frameWith(1, {}, 4));
    r.frame(frameWith(2, {}, 4));
    r.reply(reply({0x90, 0x50, 0x00, 0x00, 0x00, 0x00, 0xFF}, 2));
    r.frameEnd(ended(2, Fate::completed));
    r.frameEnd(ended(1, Fate::unanswered));
    ptzhost::EndRecord end;
    end.outcomes = {2, 1, 0, 1, 0, 0, 0, 0};
    end.unmatched = 3;
    end.late = 2;
    r.end(end);
    const auto &frames = r.run().frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].outcome, Outcome::unanswered);
    EXPECT_EQ(frames[1].outcome, Outcome::completed);
    EXPECT_EQ(r.run().info.outcomes.completed, 1u);
    EXPECT_EQ(r.run().info.unmatched, 3u);
    EXPECT_EQ(r.run().info.late, 2u);
}

TEST(TimelineRecorder, AFrameEndedAsCancelledIsCancelledAndSaysByWhom) {
    TimelineRecorder r;
    r.frame(frameWith(1, {ack}));
    r.reply(reply({0x90, 0x50, 0xFF}, 1)); // IF_Clear's completion
    r.frameEnd(ended(1, Fate::cancelled, 0, 9));
    r.frame(frameWith(2, {ack, reply({0x90, 0x62, 0x04, 0xFF}, 2)}));
    r.frameEnd(ended(2, Fate::cancelled));
    r.frame(frameWith(3, {reply({0x90, 0x62, 0x04, 0xFF}, 3)}));
    r.frameEnd(ended(3, Fate::completed));
    r.frame(frameWith(4, {}));
    r.frameEnd(ended(4, Fate::notWaited));
    const auto &frames = r.run().frames;
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].outcome, Outcome::cancelled);
    EXPECT_FALSE(frames[0].cancelledByCamera);
    EXPECT_EQ(frames[1].outcome, Outcome::cancelled);
    EXPECT_TRUE(frames[1].cancelledByCamera);
    EXPECT_EQ(frames[2].outcome, Outcome::completed);
    EXPECT_EQ(frames[3].outcome, Outcome::notWaited);
}

// When each frame was last heard of, its last reply or the host giving up
// on it: the picture counts those moments as events, not idle time.
TEST(TimelineRecorder, KeepsWhenEachFrameSettled) {
    TimelineRecorder r;
    ReplyRecord early = ack;
    early.timeMs = 230;
    r.frame(frameWith(1, {early}));
    r.frame(frameWith(2, {}));
    r.frame(frameWith(3, {}));
    ReplyRecord late = reply({0x90, 0x51, 0xFF}, 1);
    late.timeMs = 6200;
    r.reply(late);
    FrameEndRecord lost = ended(2, Fate::unanswered);
    lost.tick = 2;
    lost.timeMs = 1400;
    r.frameEnd(lost);
    const auto &frames = r.run().frames;
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].settledMs, std::optional<std::int64_t>(6200));
    EXPECT_EQ(frames[1].settledMs, std::optional<std::int64_t>(1400));
    EXPECT_FALSE(frames[2].settledMs.has_value());
}

TEST(TimelineRecorder, NamesTheRunWithoutPathsAndOrdersCallsByTheFramesBeforeThem) {
    TimelineRecorder r;
    r.start({"1.0.0", "/home/someone/build/bin/libfcbex780s.so", {"Rvision FCB-EX780S"}, "simulated", true,
             200, std::string("<parameter name='address'>0</parameter>")});
    r.call({0, 7, "move 3000 0 0", "kovax_movePtz", {3000, 0, 0}, 0});
    r.frame(frameWith(1, {ack, completion}));
    r.call({200, 0, "focus auto", "kovax_execute", {33, 0}, 0});
    ptzhost::EndRecord end;
    end.timeMs = 400;
    end.ticks = 2;
    end.outcomes.frames = 1;
    r.end(end);
    const auto &run = r.run();
    EXPECT_EQ(run.info.driver, "Rvision FCB-EX780S driver (libfcbex780s.so)");
    EXPECT_EQ(run.info.camera, "simulated camera");
    EXPECT_EQ(run.info.endMs, 400);
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[0].label, "7");
    EXPECT_EQ(run.calls[0].framesBefore, std::optional<std::size_t>(0));
    EXPECT_EQ(run.calls[1].label, "key");
    EXPECT_EQ(run.calls[1].command, "focus auto") << "the record's text, for a key as for a line";
    EXPECT_EQ(run.calls[1].framesBefore, std::optional<std::size_t>(1));
}

// The camera is asked once the first frame has left, and stood there
// before; a flat stretch keeps only its ends.
TEST(TimelineRecorder, SamplesMotionAtEachTickAndKeepsTheEndsOfAFlatStretch) {
    TimelineRecorder r;
    std::int64_t pan = 0;
    int asked = 0;
    r.setMotionSource([&](std::int64_t ms) {
        ++asked;
        return std::optional<ptzhost::timeline::MotionSample>({{ms, static_cast<double>(pan), 0.0, 0}});
    });
    r.start({});
    r.tick({200, 1}); // nothing sent yet: the camera is not asked
    r.frame(frameWith(2, {}));
    for (std::int64_t t = 400; t <= 1000; t += 200) {
        r.tick({t, 0});
    }
    for (std::int64_t t = 1200; t <= 1600; t += 200) {
        pan += 3;
        r.tick({t, 0});
    }
    r.end({1600, 8, 0});
    std::vector<std::pair<std::int64_t, double>> got;
    for (const auto &m : r.run().motion) {
        got.push_back({m.timeMs, m.panDeg});
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, double>>{
                       {0, 0}, {1000, 0}, {1200, 3}, {1400, 6}, {1600, 9}}));
    EXPECT_EQ(asked, 8) << "four ticks, three ticks and the end, all after the first frame";
}

} // namespace

// With several cameras the title names how many, and the parameters are
// each camera's text.
TEST(TimelineRecorder, SeveralCamerasAreNamedInTheTitle) {
    ptzhost::StartRecord start;
    start.camera = "tcp:127.0.0.1:5678";
    start.cameraParameters = {"<parameter name='address'>0</parameter>", "<parameter name='address'>1</parameter>"};
    TimelineRecorder r;
    r.start(start);
    EXPECT_EQ(r.run().info.camera, "2 cameras on tcp:127.0.0.1:5678");
    EXPECT_EQ(r.run().info.parameters, "<parameter name='address'>0</parameter> (camera 1), "
                                       "<parameter name='address'>1</parameter> (camera 2)");
    start.camera = "simulated";
    TimelineRecorder simulated;
    simulated.start(start);
    EXPECT_EQ(simulated.run().info.camera, "2 simulated cameras");
}
