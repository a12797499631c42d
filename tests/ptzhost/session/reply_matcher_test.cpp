// Which frame a reply answers, and which frames go unanswered.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "visca/reply.h"
#include "session/reply_matcher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes panFrame = {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF};
const Bytes zoomFrame = {0x81, 0x01, 0x04, 0x07, 0x23, 0xFF};
const Bytes recallFrame = {0x81, 0x01, 0x04, 0x3F, 0x02, 0x02, 0xFF};

using ptzhost::Fate;

// The fates the test has seen decided, counted by the test.
struct Tally {
    std::uint64_t completed = 0, errors = 0, cancelled = 0, unanswered = 0, ambiguous = 0;
    void note(const std::vector<ptzhost::Decision> &ended) {
        for (const ptzhost::Decision &d : ended) {
            switch (d.fate) {
            case Fate::completed: ++completed; break;
            case Fate::error: ++errors; break;
            case Fate::cancelled: ++cancelled; break;
            case Fate::ambiguous: ++ambiguous; break;
            default: ++unanswered; break;
            }
        }
    }
};

class Matcher : public testing::Test {
protected:
    ptzhost::ReplyMatcher matcher{1000, 10000};
    std::vector<ptzhost::Decision> displaced;
    Tally tally;

    ptzhost::ReplyMatch takeMatch(const Bytes &reply, std::int64_t nowMs,
                                  std::optional<std::uint32_t> sequence = std::nullopt) {
        const std::size_t before = displaced.size();
        ptzhost::ReplyMatch m = matcher.take(visca::decodeReply(reply), sequence, nowMs, displaced);
        tally.note(m.ended);
        tally.note({displaced.begin() + static_cast<std::ptrdiff_t>(before), displaced.end()});
        return m;
    }
    // The tick of the frame the reply answers, -1 for none.
    long long take(const Bytes &reply, std::int64_t nowMs, std::optional<std::uint32_t> sequence = std::nullopt) {
        const ptzhost::ReplyMatch m = takeMatch(reply, nowMs, sequence);
        return m.matched ? static_cast<long long>(m.tick) : -1;
    }
    std::vector<ptzhost::Decision> expire(std::int64_t nowMs) {
        std::vector<ptzhost::Decision> out = matcher.expire(nowMs);
        tally.note(out);
        return out;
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
    EXPECT_EQ(tally.completed, 2u);
}

TEST_F(Matcher, CompletionsFollowTheirSocketsNotTheOrder) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 200);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 300), 1);
    EXPECT_EQ(take({0x90, 0x42, 0xFF}, 400), 2);
    EXPECT_EQ(take({0x90, 0x52, 0xFF}, 500), 2);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 600), 1);
    EXPECT_EQ(tally.completed, 2u);
}

// An inquiry is answered without an ACK (z0 50 ... FF): the answer ends the
// oldest frame still waiting for an ACK, and a command acknowledged before
// keeps its socket.
TEST_F(Matcher, AnInquiryAnswerEndsTheOldestFrameWaitingForAnAck) {
    const Bytes zoomQuery = {0x81, 0x09, 0x04, 0x47, 0xFF};
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(1, zoomQuery, false, 0);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 10), 1); // the pan frame's ACK
    const ptzhost::ReplyMatch answer = takeMatch({0x90, 0x50, 0x00, 0x04, 0x00, 0x00, 0xFF}, 20);
    ASSERT_TRUE(answer.matched);
    EXPECT_FALSE(answer.ended.empty());
    EXPECT_EQ(answer.frame, zoomQuery);
    EXPECT_TRUE(matcher.owed()); // the pan frame still waits for its completion
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 30), 1);
    EXPECT_FALSE(matcher.owed());
    EXPECT_EQ(tally.completed, 2u);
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
    EXPECT_EQ(tally.errors, 1u);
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
        const ptzhost::ReplyMatch m = takeMatch(step.bytes, now);
        EXPECT_EQ(m.matched ? static_cast<long long>(m.tick) : -1, step.tick) << visca::describeReply(
            visca::decodeReply(step.bytes));
        std::vector<long long> also;
        for (const ptzhost::Decision &e : m.ended) {
            if (e.frameId != m.frameId) {
                also.push_back(static_cast<long long>(e.tick));
            }
        }
        EXPECT_EQ(also, step.also);
    }
    const Tally &n = tally;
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
    const std::vector<ptzhost::Decision> cleared = matcher.clearAll(9);
    tally.note(cleared);
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[0].tick, 1u);
    EXPECT_EQ(cleared[0].socket, 1u);
    EXPECT_EQ(cleared[0].fate, ptzhost::Fate::cancelled);
    EXPECT_EQ(cleared[0].cancelledBy, 9u);
    EXPECT_EQ(cleared[1].frame, zoom2);
    EXPECT_EQ(tally.cancelled, 2u);
    EXPECT_TRUE(matcher.waiting(3, true));
    EXPECT_EQ(tally.errors + tally.unanswered, 0u);
}

// A reply from camera 2's address answers only a frame to camera 2.
TEST_F(Matcher, AReplyAnswersOnlyAFrameToItsAddress) {
    const Bytes zoom2 = {0x82, 0x01, 0x04, 0x07, 0x23, 0xFF};
    matcher.sent(1, panFrame, false, 0);
    EXPECT_EQ(take({0xA0, 0x41, 0xFF}, 10), -1);
    matcher.sent(2, zoom2, false, 20);
    EXPECT_EQ(take({0xA0, 0x41, 0xFF}, 30), 2);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 40), 1) << "socket 1 of another camera is no reuse";
    EXPECT_TRUE(displaced.empty());
    EXPECT_EQ(take({0xA0, 0x51, 0xFF}, 50), 2);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 60), 1);
    EXPECT_EQ(tally.completed, 2u);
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
    EXPECT_TRUE(expire(1599).empty());
    EXPECT_EQ(matcher.nextDeadline(), 1600);
    const std::vector<ptzhost::Decision> overdue = expire(1600);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].tick, 3u);
    EXPECT_EQ(overdue[0].frame, panFrame);
    EXPECT_EQ(overdue[0].missing, ptzhost::Missing::ack);
    EXPECT_EQ(overdue[0].waitedMs, 1000);
    EXPECT_EQ(overdue[0].waitEnded, ptzhost::WaitEnd::timeout);
    const ptzhost::ReplyMatch late = takeMatch({0x90, 0x41, 0xFF}, 1700);
    EXPECT_EQ(late.tick, 3u);
    EXPECT_EQ(late.lateMs, 1100);
    EXPECT_TRUE(late.ended.empty());
    const std::uint64_t zoom = matcher.sent(9, zoomFrame, false, 1800);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 1850), 3) << "socket 1 is the given-up frame's";
    EXPECT_TRUE(matcher.waiting(zoom, true));
    EXPECT_EQ(tally.unanswered, 1u);
    EXPECT_EQ(tally.completed, 0u);
}

// A late ACK that could be the given-up frame's or the waiting frame's: the
// waiting one takes it, and ends ambiguous, not completed; so does every
// frame after it until the camera is in step again: after 10 reply
// timeouts with nothing waited for and nothing coming.
TEST_F(Matcher, AnAckThatEitherFrameCouldTakeLeavesTheWaitingOneAmbiguous) {
    matcher.sent(3, panFrame, false, 0);
    ASSERT_EQ(expire(1000).size(), 1u);
    EXPECT_TRUE(matcher.outOfStep());
    matcher.sent(6, zoomFrame, false, 1200);
    const ptzhost::ReplyMatch ack = takeMatch({0x90, 0x41, 0xFF}, 1300);
    EXPECT_EQ(ack.tick, 6u);
    EXPECT_EQ(ack.doubtTick, std::optional<std::uint64_t>(3));
    const ptzhost::ReplyMatch done = takeMatch({0x90, 0x51, 0xFF}, 1310);
    ASSERT_EQ(done.ended.size(), 1u);
    EXPECT_EQ(done.ended[0].fate, ptzhost::Fate::ambiguous);
    EXPECT_EQ(done.ended[0].doubtTick, std::optional<std::uint64_t>(3));
    // Frame 3 may still be answered: the next frame is ambiguous too.
    matcher.sent(7, zoomFrame, false, 1400);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 1410), 7);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 1420), 7);
    EXPECT_EQ(tally.ambiguous, 2u);
    EXPECT_EQ(tally.completed, 0u);
    // In step again after the quiet stretch.
    matcher.sent(8, zoomFrame, false, 1420 + 10000);
    EXPECT_FALSE(matcher.outOfStep());
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 11430), 8);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 11440), 8);
    EXPECT_EQ(tally.completed, 1u);
}

// A reply only given-up frames could take is a late reply: matched to a
// frame only when one could take it; with several, its delay counts from
// the youngest, which is certain.
TEST_F(Matcher, ALateReplyThatSeveralGivenUpFramesCouldTakeAnswersNone) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 200);
    ASSERT_EQ(expire(1200).size(), 2u);
    const ptzhost::ReplyMatch ack = takeMatch({0x90, 0x41, 0xFF}, 1300);
    EXPECT_FALSE(ack.matched);
    EXPECT_EQ(ack.stray, ptzhost::ReplyRecord::Stray::late);
    EXPECT_EQ(ack.lateFrames, 2u);
    EXPECT_EQ(ack.lateMs, 1100);
}

// Over VISCA over IP the sequence number alone decides: a lost ACK, a
// reordered pair, a repeated reply, a number never sent, a late reply.
TEST_F(Matcher, OverIpTheSequenceNumberNamesTheFrame) {
    matcher.sent(1, panFrame, false, 0, 0, 11);
    matcher.sent(2, zoomFrame, false, 200, 0, 12);
    EXPECT_EQ(take({0x90, 0x52, 0xFF}, 250, 12), 2) << "a completion whose ACK was lost";
    EXPECT_EQ(tally.completed, 1u);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 260, 11), 1);
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 270, 11), 1);
    EXPECT_EQ(tally.completed, 2u);
    EXPECT_EQ(takeMatch({0x90, 0x51, 0xFF}, 280, 11).stray, ptzhost::ReplyRecord::Stray::alreadyEnded);
    EXPECT_EQ(take({0x90, 0x42, 0xFF}, 285, 12), 2) << "its ACK, overtaken by its completion";
    EXPECT_EQ(takeMatch({0x90, 0x42, 0xFF}, 286, 12).stray, ptzhost::ReplyRecord::Stray::alreadyEnded);
    EXPECT_EQ(takeMatch({0x90, 0x41, 0xFF}, 290, 40).stray, ptzhost::ReplyRecord::Stray::neverSent);
    matcher.sent(3, panFrame, false, 300, 0, 13);
    matcher.sent(4, panFrame, false, 400, 0, 14);
    ASSERT_EQ(expire(1300).size(), 1u);
    // Frame 4 waits, and still the late ACK of 13 is frame 3's alone.
    const ptzhost::ReplyMatch late = takeMatch({0x90, 0x41, 0xFF}, 1350, 13);
    EXPECT_EQ(late.tick, 3u);
    EXPECT_EQ(late.lateMs, 1050);
    EXPECT_TRUE(matcher.waiting(4, true));
    EXPECT_EQ(take({0x90, 0x42, 0xFF}, 1360, 14), 4);
    EXPECT_EQ(take({0x90, 0x52, 0xFF}, 1370, 14), 4);
    EXPECT_EQ(tally.completed, 3u);
    EXPECT_EQ(tally.ambiguous, 0u);
}

TEST_F(Matcher, TheCompletionTimeoutCountsFromTheAckAndIsLongerForARecall) {
    matcher.sent(1, zoomFrame, false, 0);
    matcher.sent(2, recallFrame, true, 0);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 900), 1);
    ASSERT_EQ(take({0x90, 0x42, 0xFF}, 950), 2);
    EXPECT_TRUE(matcher.expire(1899).empty());
    std::vector<ptzhost::Decision> overdue = matcher.expire(1900);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].tick, 1u);
    EXPECT_EQ(overdue[0].missing, ptzhost::Missing::completion);
    EXPECT_EQ(overdue[0].waitEnded, ptzhost::WaitEnd::timeout);
    EXPECT_TRUE(matcher.expire(10949).empty()); // the camera is still moving
    overdue = matcher.expire(10950);
    ASSERT_EQ(overdue.size(), 1u);
    EXPECT_EQ(overdue[0].tick, 2u);
    EXPECT_EQ(overdue[0].waitedMs, 10000);
    EXPECT_EQ(overdue[0].waitEnded, ptzhost::WaitEnd::recallLimit);
}

TEST_F(Matcher, AnAckOnAHeldSocketMeansTheOlderCompletionWasLost) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 200);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 100), 1);
    EXPECT_EQ(take({0x90, 0x41, 0xFF}, 300), 2);
    ASSERT_EQ(displaced.size(), 1u);
    EXPECT_EQ(displaced[0].tick, 1u);
    EXPECT_EQ(displaced[0].missing, ptzhost::Missing::completion);
    EXPECT_EQ(displaced[0].waitEnded, ptzhost::WaitEnd::socketReused);
    EXPECT_EQ(displaced[0].waitedMs, 200) << "as long as it really waited";
    EXPECT_EQ(take({0x90, 0x51, 0xFF}, 400), 2);
    EXPECT_EQ(tally.unanswered, 1u);
    EXPECT_EQ(tally.completed, 1u);
}

TEST_F(Matcher, AbandonCountsEveryWaitingFrameAsUnanswered) {
    matcher.sent(1, panFrame, false, 0);
    matcher.sent(2, zoomFrame, false, 0);
    ASSERT_EQ(take({0x90, 0x41, 0xFF}, 10), 1);
    EXPECT_TRUE(matcher.waiting(2, true));
    const std::vector<ptzhost::Decision> left = matcher.abandon(Fate::unanswered, ptzhost::WaitEnd::runEnd, 500);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].waitedMs, 490); // since its ACK
    EXPECT_EQ(left[1].waitedMs, 500);
    EXPECT_FALSE(matcher.owed());
}

} // namespace
