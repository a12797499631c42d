// The hint after unanswered frames: which addresses it names, and when it
// says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/unanswered_hint.h"

namespace {

using ptzhost::CutOff;
using ptzhost::UnansweredHint;
using Bytes = std::vector<std::uint8_t>;

// The cause defaults to CutOff::no, a frame the line itself did not cut off, so that a test names
// a cause only where the cause is its subject.
ptzhost::UnansweredRecord unanswered(Bytes frame, CutOff cutOff = CutOff::no) {
    ptzhost::UnansweredRecord r;
    r.frame = std::move(frame);
    r.cutOff = cutOff;
    return r;
}

ptzhost::ReplyRecord replyTo(Bytes frame) {
    ptzhost::ReplyRecord r;
    r.tick = 0;
    r.frame = std::move(frame);
    return r;
}

const Bytes focusAuto1 = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
const Bytes focusAuto2 = {0x82, 0x01, 0x04, 0x38, 0x02, 0xFF};
const Bytes stop2 = {0x82, 0x01, 0x06, 0x01, 0x28, 0x28, 0x03, 0x03, 0xFF};

// A reply alone, with no unanswered frame beside it, must leave text() without a value.
TEST(UnansweredHint, SaysNothingWhenEveryFrameWasAnswered) {
    UnansweredHint hint(1000);
    hint.reply(replyTo(focusAuto1));
    EXPECT_FALSE(hint.text());
}

TEST(UnansweredHint, NamesTheAddressProbeCablePowerAndTheTimeout) {
    UnansweredHint hint(1000);
    // The same frame twice must give one address with a count of 2, not the address named twice.
    hint.unanswered(unanswered(focusAuto1));
    hint.unanswered(unanswered(focusAuto1));
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "hint: 2 frames sent to VISCA address 1 (header 81) went unanswered, and nothing at all came "
                     "back from there. --probe finds the cameras on the line and the --address that reaches each; "
                     "check the cable and the camera's power; a camera slower than 1000 ms needs a longer "
                     "--reply-timeout");
}

TEST(UnansweredHint, NamesEachAddressAndWhetherAnythingCameBack) {
    UnansweredHint hint(250);
    // Address 2 is recorded first, yet the text expected below names address 1 first: the order is
    // that of the addresses, not of arrival.
    hint.unanswered(unanswered(stop2));
    ptzhost::FrameRecord answered;
    // One reply from address 2 is enough to change the sentence: it must end at "went unanswered.
    // ", without the words that nothing at all came back. The full stop in the expected text pins
    // this.
    answered.replies.push_back(replyTo(focusAuto2));
    hint.frame(answered);
    hint.unanswered(unanswered(focusAuto1));
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("hint: 1 frame sent to VISCA address 1 (header 81) and 1 frame sent to VISCA address 2 "
                         "(header 82) went unanswered. "),
              std::string::npos)
        << *text;
    // The time named is the one given to the constructor, 250 here and 1000 in the test above, not
    // a fixed text.
    EXPECT_NE(text->find("slower than 250 ms"), std::string::npos) << *text;
}

TEST(UnansweredHint, LeavesFramesCutOffByTheLineToTheLinesOwnError) {
    UnansweredHint hint(1000);
    // Both causes are tried, since either one alone has to keep a frame out of the count.
    hint.unanswered(unanswered(focusAuto1, CutOff::byClose));
    hint.unanswered(unanswered(focusAuto1, CutOff::byLineFailure));
    EXPECT_FALSE(hint.text());
}

TEST(UnansweredHint, NamesAHeaderThatIsNoCameraAddress) {
    UnansweredHint hint(1000);
    // A camera's header is 80 plus its address, so 81 to 87, and 88 is the broadcast. 89 is
    // neither, and the hint must show the byte instead of working out an address from it.
    hint.unanswered(unanswered({0x89, 0x01, 0x04, 0x38, 0x02, 0xFF}));
    const std::optional<std::string> text = hint.text();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("1 frame sent to the header 89 went unanswered"), std::string::npos) << *text;
}

} // namespace
