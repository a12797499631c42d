// The hint after unanswered frames: which addresses it names, and when it
// says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/unanswered_hint.h"

namespace {

using ptzhost::Fate;
using ptzhost::Missing;
using ptzhost::UnansweredHint;
using Bytes = std::vector<std::uint8_t>;

// Fills in only what the hint goes by: the frame's bytes, whose header gives the address, the
// fate, and which reply was missing. No id or tick is needed, as the hint counts ends and does not
// pair them with frames.
ptzhost::FrameEndRecord unanswered(Bytes frame, Fate fate = Fate::unanswered, Missing missing = Missing::ack) {
    ptzhost::FrameEndRecord r;
    r.frame = std::move(frame);
    r.fate = fate;
    r.missing = missing;
    return r;
}

// The default answer is an ACK on socket 1 from address 1. The frame it answers travels in the
// record itself.
ptzhost::ReplyRecord replyTo(Bytes frame, Bytes bytes = {0x90, 0x41, 0xFF}) {
    ptzhost::ReplyRecord r;
    r.tick = 0;
    r.frame = std::move(frame);
    r.bytes = std::move(bytes);
    return r;
}

// The low digit of the header is the address: 81 for the first, 82 for the second.
const Bytes focusAuto1 = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
const Bytes focusAuto2 = {0x82, 0x01, 0x04, 0x38, 0x02, 0xFF};
const Bytes stop2 = {0x82, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF};

TEST(UnansweredHint, SaysNothingWhenEveryFrameWasAnswered) {
    // The number is the reply timeout in milliseconds; it comes back in the hint's advice.
    UnansweredHint hint(1000);
    hint.reply(replyTo(focusAuto1));
    EXPECT_FALSE(hint.text());
}

TEST(UnansweredHint, NamesTheAddressProbeCablePowerAndTheTimeout) {
    UnansweredHint hint(1000);
    // The same frame twice checks that ends are counted one by one and that the noun turns plural.
    hint.frameEnd(unanswered(focusAuto1));
    hint.frameEnd(unanswered(focusAuto1));
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "hint: 2 frames sent to VISCA address 1 (header 81) went unanswered, and nothing at all came "
                     "back from there. --probe finds the cameras on the line and the --address that reaches each; "
                     "check the cable and the camera's power; a camera slower than 1000 ms needs a longer "
                     "--reply-timeout");
}

TEST(UnansweredHint, NamesEachAddressAndWhetherAnythingCameBack) {
    UnansweredHint hint(250);
    // Address 2 fails first and is still named second, so the addresses are sorted.
    hint.frameEnd(unanswered(stop2));
    ptzhost::FrameRecord answered;
    // A reply that arrives inside its frame's record counts as well. The text searched for below
    // stops at "went unanswered. ", without the remark that nothing came back.
    answered.replies.push_back(replyTo(focusAuto2));
    hint.frame(answered);
    hint.frameEnd(unanswered(focusAuto1));
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("hint: 1 frame sent to VISCA address 1 (header 81) and 1 frame sent to VISCA address 2 "
                         "(header 82) went unanswered. "),
              std::string::npos)
        << *text;
    EXPECT_NE(text->find("slower than 250 ms"), std::string::npos) << *text;
}

TEST(UnansweredHint, LeavesFramesCutOffByTheLineToTheLinesOwnError) {
    UnansweredHint hint(1000);
    // Neither fate counts here, and with nothing counted there is no hint. The status line, by
    // contrast, counts a cut-off frame as unanswered.
    hint.frameEnd(unanswered(focusAuto1, Fate::cutOff));
    hint.frameEnd(unanswered(focusAuto1, Fate::notWaited));
    EXPECT_FALSE(hint.text());
}

TEST(UnansweredHint, NamesAHeaderThatIsNoCameraAddress) {
    UnansweredHint hint(1000);
    // 89 lies beyond the camera addresses 81 to 87 and the broadcast 88, so the hint quotes the
    // header instead of an address.
    hint.frameEnd(unanswered({0x89, 0x01, 0x04, 0x38, 0x02, 0xFF}));
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("1 frame sent to the header 89 went unanswered"), std::string::npos) << *text;
}

// The hint by cause: what came back tells which.
struct HintCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    std::vector<ptzhost::ReplyRecord> replies;
    std::vector<ptzhost::FrameEndRecord> ends;
    // A piece of the hint, not the whole of it.
    const char *says;
};

ptzhost::ReplyRecord stray(Bytes bytes, std::int64_t lateMs = 0) {
    ptzhost::ReplyRecord r;
    r.bytes = std::move(bytes);
    // Above zero, the reply came that many milliseconds after its frame; zero means it is not
    // known to be late.
    r.lateMs = lateMs;
    return r;
}

class HintByCause : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintByCause, NamesTheCause) {
    UnansweredHint hint(1000);
    // Replies go in before the ends, and the text is asked for last, once all the evidence is
    // there.
    for (const ptzhost::ReplyRecord &r : GetParam().replies) {
        hint.reply(r);
    }
    for (const ptzhost::FrameEndRecord &e : GetParam().ends) {
        hint.frameEnd(e);
    }
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(GetParam().says), std::string::npos) << *text;
}

// Each case has at least one unanswered frame, and the replies beside it select the advice. In
// "AnswersLate" a reply took 1250 ms against a timeout of 1000, so the hint proposes 2000, which
// covers it. In "AcksWithoutCompletions" only the missing part differs: the completion, not the
// ACK.
INSTANTIATE_TEST_SUITE_P(
    Causes, HintByCause,
    ::testing::Values(
        HintCase{"NothingCameBack", {}, {unanswered(focusAuto1)}, "and nothing at all came back from there"},
        HintCase{"NoVisca", {stray({0x12, 0x34, 0xFF}), stray({0x00, 0xFF})}, {unanswered(focusAuto1)},
                 "replies came, and none is a VISCA reply"},
        HintCase{"AnswersLate", {replyTo(focusAuto1), stray({0x90, 0x41, 0xFF}, 1250)}, {unanswered(focusAuto1)},
                 "later than --reply-timeout (1000 ms); a reply came 1250 ms after its frame, and --reply-timeout "
                 "2000 would cover it"},
        HintCase{"AmbiguousFrames", {replyTo(focusAuto1)},
                 {unanswered(focusAuto1), unanswered(focusAuto1, Fate::ambiguous, Missing::none)},
                 "cannot be told from those of later frames"},
        HintCase{"AcksWithoutCompletions", {replyTo(focusAuto1)},
                 {unanswered(focusAuto1, Fate::unanswered, Missing::completion)},
                 "acknowledged them and never completed them"}),
    [](const ::testing::TestParamInfo<HintCase> &i) { return std::string(i.param.name); });

} // namespace
