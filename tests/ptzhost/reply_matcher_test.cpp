// Which frame a reply answers, and which frames go unanswered.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "visca/reply.h"
#include "session/reply_matcher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes panFrame = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
const Bytes zoomFrame = {0x81, 0x01, 0x04, 0x07, 0x23, 0xFF};
const Bytes recallFrame = {0x81, 0x01, 0x04, 0x3F, 0x02, 0x02, 0xFF};

class Matcher : public testing::Test {
protected:
    ptzhost::ReplyMatcher matcher{1000, 10000};
    std::vector<ptzhost::Overdue> displaced;

    // The tick of the frame the reply answers, -1 for none.
    long long take(const Bytes &reply, std::int64_t nowMs) {
        const ptzhost::ReplyMatch m = matcher.take(visca::decodeReply(reply), nowMs, displaced);
        return m.matched ? static_cast<long long>(m.tick) : -1;
    }
};

TEST_F(Matcher, LateRepliesGoToTheirOwnFramesInOrder) {
    matcher.sent(6, panFrame, false, 1200);
    matcher.sent(7, zoomFrame, false, 1400);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 1550), 6); // ACK: the oldest waiting for one
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 1551), 6);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 1750), 7);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 1751), 7);
    EXPECT_FALSE(matcher.owed());
    EXPECT_EQ(matcher.counts().completed, 2u);
}

TEST_F(Matcher, CompletionsFollowTheirSocketsNotTheOrder) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 200);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 300), 1);
    EXPECT_EQ(take({0x90, 0x42, 0xFF}, 400), 2);
    EXPECT_EQ(take({0x90, 0x52, 0xFF}, 500), 2);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 600), 1);
    EXPECT_EQ(matcher.counts().completed, 2u);
}

// An inquiry is answered without an ACK (z0 50 ... FF): the answer ends the
// oldest frame still waiting for an ACK, and a command acknowledged before
// keeps its socket.
TEST_F(Matcher, AnInquiryAnswerEndsTheOldestFrameWaitingForAnAck) {
    const Bytes zoomQuery = {0x81, 0x09, 0x04, 0x47, 0xFF};
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(1, zoomQuery, false, 0);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 10), 1); // the pan frame's ACK
    const ptzhost::ReplyMatch answer =
        matcher.take(visca::decodeReply(Bytes{0x90, 0x50, 0x00, 0x04, 0x00, 0x00, 0xFF}), 20, displaced);
    ASSERT_TRUE(answer.matched);
    EXPECT_TRUE(answer.ended());
    EXPECT_EQ(answer.frame, zoomQuery);
    EXPECT_TRUE(matcher.owed()); // the pan frame still waits for its completion
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 30), 1);
    EXPECT_FALSE(matcher.owed());
    EXPECT_EQ(matcher.counts().completed, 2u);
    // With nothing waiting for an ACK, an answer answers nothing.
    EXPECT_EQ(take({0x90, 0x50, 0x02, 0xFF}, 40), -1);
    EXPECT_TRUE(displaced.empty());
}

struct ErrorCase {
    const char *name;
    bool ackFirst;     // the first frame got socket 1's ACK before the error
    Bytes error;
    long long tick;    // the frame the error belongs to
};

class MatcherErrors : public Matcher, public testing::WithParamInterface<ErrorCase> {};

TEST_P(MatcherErrors, BelongToTheRightFrame) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 200);
    if (GetParam().ackFirst) {
        ASSERT_EQ(take({0x90, 0x41, 0xFF}, 250), 1);
    }
    EXPECT_EQ(take(GetParam().error, 300), GetParam().tick);
    EXPECT_EQ(matcher.counts().errors, 1u);
    EXPECT_TRUE(matcher.owed()); // the other frame still waits
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MatcherErrors,
    testing::Values(
        // Without a socket: the oldest frame waiting for its ACK.
        ErrorCase{"SyntaxBeforeAnyAck", false, {0x90, 0x60, 0x02, 0xFF}, 1},
        ErrorCase{"SyntaxAfterTheFirstAck", true, {0x90, 0x60, 0x02, 0xFF}, 2},
        ErrorCase{"BufferFullAfterTheFirstAck", true, {0x90, 0x60, 0x03, 0xFF}, 2},
        // With socket 1: the frame that holds it, else the oldest without an ACK.
        ErrorCase{"NotExecutableOnAHeldSocket", true, {0x90, 0x61, 0x41, 0xFF}, 1},
        ErrorCase{"NotExecutableInsteadOfAnAck", false, {0x90, 0x61, 0x41, 0xFF}, 1},
        // No cancel waits for socket 1: the frame that holds it, as an error.
        ErrorCase{"NoSocketWithoutACancel", true, {0x90, 0x61, 0x05, 0xFF}, 1}),
    [](const testing::TestParamInfo<ErrorCase> &p) { return std::string(p.param.name); });

// One step of an exchange: a frame leaving at its tick (bytes 8x ...), or
// a reply and the tick of the frame it answers (-1: none), with the ticks
// of the frames it ended besides.
struct Step {
    Bytes bytes;
    long long tick;
    std::vector<long long> also = {};
};

struct Ends {
    std::uint64_t completed, errors, cancelled;
};

struct CancelCase {
    const char *name;
    std::vector<Step> steps;
    Ends ends;
    bool owed; // a frame still waits at the end
};

const Bytes cancel1 = {0x81, 0x21, 0xFF};
const Bytes ifClear = {0x81, 0x01, 0x00, 0x01, 0xFF};

class MatcherCancels : public Matcher, public testing::WithParamInterface<CancelCase> {};

TEST_P(MatcherCancels, EndTheRightFramesAsCancelled) {
    const CancelCase &c = GetParam();
    std::int64_t now = 0;
    for (const Step &step : c.steps) {
        now += 10;
        if ((step.bytes[0] & 0xF0) == 0x80) {
            matcher.sent(static_cast<std::uint64_t>(step.tick), step.bytes, step.bytes == recallFrame, now);
            continue;
        }
        const ptzhost::ReplyMatch m = matcher.take(visca::decodeReply(step.bytes), now, displaced);
        EXPECT_EQ(m.matched ? static_cast<long long>(m.tick) : -1, step.tick) << visca::describeReply(
            visca::decodeReply(step.bytes));
        std::vector<long long> also;
        for (const ptzhost::AlsoEnded &e : m.also) {
            also.push_back(static_cast<long long>(e.tick));
        }
        EXPECT_EQ(also, step.also);
    }
    const ptzhost::ReplyCounts &n = matcher.counts();
    EXPECT_EQ(n.completed, c.ends.completed);
    EXPECT_EQ(n.errors, c.ends.errors);
    EXPECT_EQ(n.cancelled, c.ends.cancelled);
    EXPECT_EQ(n.unanswered, 0u);
    EXPECT_EQ(matcher.owed(), c.owed);
    EXPECT_TRUE(displaced.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MatcherCancels,
    testing::Values(
        // The camera cancelled the frame in socket 1: cancelled, not an error.
        CancelCase{"ByTheCamera", {{recallFrame, 1}, {{0x90, 0x41, 0xFF}, 1}, {{0x90, 0x61, 0x04, 0xFF}, 1}},
                   {0, 0, 1}, false},
        // A cancel's 6y 04 ends the frame in y, and the cancel with it.
        CancelCase{"ByACancel",
                   {{recallFrame, 1}, {{0x90, 0x41, 0xFF}, 1}, {cancel1, 2}, {{0x90, 0x61, 0x04, 0xFF}, 1, {2}}},
                   {1, 0, 1}, false},
        // A cancel takes no ACK: the next frame's goes past it.
        CancelCase{"ACancelTakesNoAck",
                   {{recallFrame, 1},
                    {{0x90, 0x41, 0xFF}, 1},
                    {cancel1, 2},
                    {zoomFrame, 3},
                    {{0x90, 0x42, 0xFF}, 3},
                    {{0x90, 0x61, 0x04, 0xFF}, 1, {2}},
                    {{0x90, 0x52, 0xFF}, 3}},
                   {2, 0, 1}, false},
        // 6y 05, nothing in socket y: the cancel's own answer; the frame
        // acknowledged in another socket still waits.
        CancelCase{"OfAnEmptySocket",
                   {{panFrame, 1}, {{0x90, 0x42, 0xFF}, 1}, {cancel1, 2}, {{0x90, 0x61, 0x05, 0xFF}, 2}},
                   {0, 1, 0}, true},
        // A cancel refused before it was read is answered like any frame.
        CancelCase{"RefusedBySyntax", {{cancel1, 1}, {{0x90, 0x60, 0x02, 0xFF}, 1}}, {0, 1, 0}, false},
        // IF_Clear's completion ends the frames holding a socket as cancelled.
        CancelCase{"ByIfClear",
                   {{recallFrame, 1},
                    {{0x90, 0x41, 0xFF}, 1},
                    {panFrame, 2},
                    {{0x90, 0x42, 0xFF}, 2},
                    {ifClear, 3},
                    {{0x90, 0x50, 0xFF}, 3, {1, 2}}},
                   {1, 0, 2}, false},
        // Only the sockets of the camera IF_Clear went to.
        CancelCase{"ByIfClearOnItsCameraOnly",
                   {{recallFrame, 1},
                    {{0x90, 0x41, 0xFF}, 1},
                    {{0x82, 0x01, 0x04, 0x07, 0x23, 0xFF}, 2},
                    {{0xA0, 0x42, 0xFF}, 2},
                    {ifClear, 3},
                    {{0x90, 0x50, 0xFF}, 3, {1}}},
                   {1, 0, 1}, true}),
    [](const testing::TestParamInfo<CancelCase> &p) { return std::string(p.param.name); });

// The broadcast IF_Clear empties every camera's sockets; a frame not yet
// acknowledged holds none and still waits.
TEST_F(Matcher, ClearAllCancelsEveryFrameHoldingASocket) {
    const Bytes zoomQuery = {0x82, 0x09, 0x04, 0x47, 0xFF};
    const Bytes zoom2 = {0x82, 0x01, 0x04, 0x07, 0x23, 0xFF};
    matcher.sent(1, recallFrame, true, 0);
    matcher.sent(2, zoom2, false, 0);
    matcher.sent(3, zoomQuery, false, 0);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 10), 1);
    ASSERT_EQ(take({0xA0, 0x42, 0xFF}, 20), 2);
    const std::vector<ptzhost::AlsoEnded> cleared = matcher.clearAll(9);
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[0].tick, 1u);
    EXPECT_EQ(cleared[0].socket, 1u);
    EXPECT_EQ(cleared[0].fate.fate, ptzhost::Fate::cancelled);
    EXPECT_EQ(cleared[0].fate.cancelledBy, 9u);
    EXPECT_EQ(cleared[1].frame, zoom2);
    EXPECT_EQ(matcher.counts().cancelled, 2u);
    EXPECT_TRUE(matcher.waiting(3, true));
    EXPECT_EQ(matcher.counts().errors + matcher.counts().unanswered, 0u);
}

TEST_F(Matcher, RepliesWithNoFrameWaitingAnswerNone) {
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 0), -1);
    matcher.sent(1, panFrame, false, 0);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 10), -1); // completion before any ACK
    EXPECT_EQ(take({0x90, 0x38, 0xFF}, 10), -1); // network change
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 20), 1);
    EXPECT_EQ(take({0x90, 0x52, 0xFF}, 30), -1); // a socket no frame holds
    EXPECT_TRUE(matcher.owed());
}

// A late ACK goes to the frame given up, as late, and leaves it
// unanswered; a frame sent later is not completed with its replies.
TEST_F(Matcher, AFrameWithoutAnAckInTimeIsUnansweredAndItsLateRepliesStayItsOwn) {
    matcher.sent(3, panFrame, false, 600);
    EXPECT_TRUE(matcher.expire(1599).empty());
    EXPECT_EQ(matcher.nextDeadline(), 1600);
    const std::vector<ptzhost::Overdue> overdue = matcher.expire(1600);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].tick, 3u);
    EXPECT_EQ(overdue[0].frame, panFrame);
    EXPECT_FALSE(overdue[0].acknowledged);
    EXPECT_EQ(overdue[0].waitedMs, 1000);
    const ptzhost::ReplyMatch late = matcher.take(visca::decodeReply(Bytes{0x90, 0x41, 0xFF}), 1700, displaced);
    EXPECT_EQ(late.tick, 3u);
    EXPECT_EQ(late.lateMs, 1100);
    EXPECT_FALSE(late.ended());
    const std::uint64_t zoom = matcher.sent(9, zoomFrame, false, 1800);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 1850), 3) << "socket 1 is the given-up frame's";
    EXPECT_TRUE(matcher.waiting(zoom, true));
    EXPECT_EQ(matcher.counts().unanswered, 1u);
    EXPECT_EQ(matcher.counts().completed, 0u);
}

// A late ACK that could be the given-up frame's or the waiting frame's: the
// waiting one takes it, and ends ambiguous, not completed.
TEST_F(Matcher, AnAckThatEitherFrameCouldTakeLeavesTheWaitingOneAmbiguous) {
    matcher.sent(3, panFrame, false, 0);
    ASSERT_EQ(matcher.expire(1000).size(), 1u);
    matcher.sent(6, zoomFrame, false, 1200);
    const ptzhost::ReplyMatch ack = matcher.take(visca::decodeReply(Bytes{0x90, 0x41, 0xFF}), 1300, displaced);
    EXPECT_EQ(ack.tick, 6u);
    EXPECT_EQ(ack.doubtWith, std::optional<std::uint64_t>(3));
    const ptzhost::ReplyMatch done = matcher.take(visca::decodeReply(Bytes{0x90, 0x51, 0xFF}), 1310, displaced);
    EXPECT_EQ(done.fate.fate, ptzhost::Fate::ambiguous);
    EXPECT_EQ(matcher.counts().ambiguous, 1u);
    EXPECT_EQ(matcher.counts().completed, 0u);
    // The two are apart again: the next frame completes as it should.
    matcher.sent(7, zoomFrame, false, 1400);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 1410), 7);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 1420), 7);
    EXPECT_EQ(matcher.counts().completed, 1u);
}

TEST_F(Matcher, TheCompletionTimeoutCountsFromTheAckAndIsLongerForARecall) {
    matcher.sent(1, zoomFrame, false, 0);
    matcher.sent(2, recallFrame, true, 0);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 900), 1);
    ASSERT_EQ(take({0x90, 0x42, 0xFF}, 950), 2);
    EXPECT_TRUE(matcher.expire(1899).empty());
    std::vector<ptzhost::Overdue> overdue = matcher.expire(1900);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].tick, 1u);
    EXPECT_TRUE(overdue[0].acknowledged);
    EXPECT_TRUE(matcher.expire(10949).empty()); // the camera is still moving
    overdue = matcher.expire(10950);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].tick, 2u);
    EXPECT_EQ(overdue[0].waitedMs, 10000);
}

TEST_F(Matcher, AnAckOnAHeldSocketMeansTheOlderCompletionWasLost) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 200);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 100), 1);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 300), 2);
    ASSERT_EQ(displaced.size(), 1u);
    EXPECT_EQ(displaced[0].tick, 1u);
    EXPECT_TRUE(displaced[0].acknowledged);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 400), 2);
    EXPECT_EQ(matcher.counts().unanswered, 1u);
    EXPECT_EQ(matcher.counts().completed, 1u);
}

TEST_F(Matcher, AbandonCountsEveryWaitingFrameAsUnanswered) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 0);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 10), 1);
    EXPECT_TRUE(matcher.waiting(2, true));
    EXPECT_EQ(matcher.abandon().size(), 2u);
    EXPECT_FALSE(matcher.owed());
    EXPECT_EQ(matcher.counts().sent, 2u);
    EXPECT_EQ(matcher.counts().unanswered, 2u);
}

} // namespace
