// The recording sink: what it keeps of the host's records for the picture.
#include <gtest/gtest.h>

#include "report/timeline_recorder.h"

namespace {

using ptzhost::FrameRecord;
using ptzhost::ReplyRecord;
using ptzhost::TimelineRecorder;
using ptzhost::timeline::Outcome;

FrameRecord frameWith(std::uint64_t tick, std::vector<ReplyRecord> replies) {
    return {static_cast<std::int64_t>(tick) * 200, tick, {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF},
            "focus mode: auto", std::move(replies), ""};
}

const ReplyRecord ack{{0x90, 0x41, 0xFF}, "ACK, socket 1"};
const ReplyRecord completion{{0x90, 0x51, 0xFF}, "completion, socket 1"};
const ReplyRecord notExecutable{{0x90, 0x61, 0x41, 0xFF}, "error"};

TEST(TimelineRecorder, TakesEachFramesOutcomeFromItsReplies) {
    TimelineRecorder r;
    r.frame(frameWith(1, {ack, completion}));
    r.frame(frameWith(2, {ack, notExecutable}));
    r.frame(frameWith(3, {ack}));
    r.frame(frameWith(4, {}));
    r.frame(frameWith(5, {}));
    r.reply(ack, 5);
    r.reply(completion, 5); // late, named by its tick
    r.reply(completion, std::nullopt);
    const auto &frames = r.run().frames;
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].outcome, Outcome::completed);
    EXPECT_EQ(frames[1].outcome, Outcome::error);
    EXPECT_EQ(frames[1].errorName, "command not executable");
    EXPECT_EQ(frames[2].outcome, Outcome::unanswered);
    EXPECT_EQ(frames[3].outcome, Outcome::unanswered);
    EXPECT_EQ(frames[4].outcome, Outcome::completed);
    EXPECT_EQ(frames[0].meaning, "auto");
}

TEST(TimelineRecorder, NamesTheRunWithoutPathsAndOrdersCallsByTheFramesBeforeThem) {
    TimelineRecorder r;
    r.start({"1.0.0", "/home/someone/build/bin/libfcbex780s.so", {"Rvision FCB-EX780S"}, "simulated", true,
             200, std::string("<parameter name='address'>0</parameter>")});
    r.call({0, 7, "move 3000 0 0", "kovax_movePtz", {3000, 0, 0}, 0});
    r.frame(frameWith(1, {ack, completion}));
    r.call({200, 0, "key", "kovax_execute", {33, 0}, 0});
    r.end({400, 2, 1});
    const auto &run = r.run();
    EXPECT_EQ(run.info.driver, "Rvision FCB-EX780S driver (libfcbex780s.so)");
    EXPECT_EQ(run.info.camera, "simulated camera");
    EXPECT_EQ(run.info.endMs, 400);
    ASSERT_EQ(run.calls.size(), 2u);
    EXPECT_EQ(run.calls[0].label, "7");
    EXPECT_EQ(run.calls[0].framesBefore, std::optional<std::size_t>(0));
    EXPECT_EQ(run.calls[1].label, "key");
    EXPECT_EQ(run.calls[1].command, "exec 33 0");
    EXPECT_EQ(run.calls[1].framesBefore, std::optional<std::size_t>(1));
}

} // namespace
