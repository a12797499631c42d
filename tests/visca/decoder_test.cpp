// The decoder's refusals as a camera meets them (every kind of frame is
// named in catalogue_test.cpp), and the decoder for replies read from a
// real line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame and the one fault decode() must report for it. Several frames break more than one rule,
// so the table also fixes which check comes first.
struct FaultCase {
    Bytes frame;
    visca::FrameFault fault;
};

class RefusesFrame : public testing::TestWithParam<FaultCase> {};

TEST_P(RefusesFrame, WithTheFault) {
    const FaultCase &c = GetParam();
    // Looks at the fault alone; the texts made from the faults are compared in catalogue_test.cpp.
    EXPECT_EQ(visca::decode(c.frame).fault, c.fault) << visca::hexBytes(c.frame);
}

using SyntaxFault = visca::FrameFault;
// The header is judged first: a lone FF and a 17-byte frame starting with 01 are both badHeader,
// not tooShort or tooLong. Length comes before the terminator, as 17 bytes of 81 without an FF are
// tooLong. Bytes(17, 0x81) needs its round brackets, since braces would make a vector of the two
// bytes 11 and 81. A known command with a byte too many or too few is wrongLength, while an 81 01
// 04 that stops before its command byte is unknownCommand.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusesFrame,
    testing::Values(
        FaultCase{{}, SyntaxFault::badHeader},
        FaultCase{{0xFF}, SyntaxFault::badHeader},
        FaultCase{{0xFF, 0xFF, 0xFF}, SyntaxFault::badHeader},
        FaultCase{{0x81, 0xFF}, SyntaxFault::tooShort},
        FaultCase{{0x81}, SyntaxFault::noTerminator},
        FaultCase{Bytes(17, 0x81), SyntaxFault::tooLong},
        FaultCase{{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                   0x01, 0x01, 0x01, 0xFF},
                  SyntaxFault::badHeader},
        FaultCase{{0x81, 0x01, 0x04, 0x38, 0x02}, SyntaxFault::noTerminator},
        FaultCase{{0x81, 0x01, 0xFF, 0x38, 0x02, 0xFF}, SyntaxFault::terminatorInside},
        FaultCase{{0x80, 0x01, 0x04, 0x38, 0x02, 0xFF}, SyntaxFault::badHeader},
        FaultCase{{0x88, 0x01, 0x04, 0x38, 0x02, 0xFF}, SyntaxFault::unknownCommand},
        FaultCase{{0x88, 0x30, 0x00, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x88, 0x30, 0x01, 0x00, 0xFF}, SyntaxFault::wrongLength},
        FaultCase{{0x90, 0x41, 0xFF}, SyntaxFault::badHeader},
        FaultCase{{0x81, 0x0A, 0x04, 0x38, 0xFF}, SyntaxFault::notACommand},
        FaultCase{{0x81, 0x09, 0x04, 0x38, 0x00, 0xFF}, SyntaxFault::wrongLength},
        FaultCase{{0x81, 0x09, 0x04, 0x99, 0xFF}, SyntaxFault::unknownCommand},
        FaultCase{{0x81, 0x01, 0x04, 0x99, 0x02, 0xFF}, SyntaxFault::unknownCommand},
        // AE mode takes 0, 3, A, B and D only.
        FaultCase{{0x81, 0x01, 0x04, 0x39, 0x02, 0xFF}, SyntaxFault::badParameter},
        // A moving axis needs a speed.
        FaultCase{{0x81, 0x01, 0x06, 0x01, 0x00, 0x28, 0x02, 0x03, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x06, 0x01, 0x28, 0x00, 0x03, 0x01, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x21, 0x00, 0xFF}, SyntaxFault::wrongLength},
        FaultCase{{0x81, 0x01, 0x04, 0xFF}, SyntaxFault::unknownCommand},
        FaultCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0xFF}, SyntaxFault::wrongLength},
        FaultCase{{0x81, 0x01, 0x04, 0x07, 0x23, 0x00, 0xFF}, SyntaxFault::wrongLength},
        FaultCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x04, 0x03, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x00, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x04, 0x07, 0x48, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x04, 0x08, 0x28, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x04, 0x38, 0x04, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x04, 0x0B, 0x01, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x04, 0x3F, 0x03, 0x02, 0xFF}, SyntaxFault::badParameter},
        FaultCase{{0x81, 0x01, 0x04, 0x3F, 0x01, 0x10, 0xFF}, SyntaxFault::badParameter}));

// The bytes as they came from the line and the exact text expected. A message that cannot be read
// has a text as well, "malformed reply".
struct ReplyCase {
    Bytes message;
    const char *meaning;
};

class DecodesReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(DecodesReply, NamesTheReply) {
    const ReplyCase &c = GetParam();
    // Runs both steps, decodeReply() and then describeReply(), so a failure here may lie in
    // either. ReadsAddressAndSocket looks at the decoded fields directly.
    EXPECT_EQ(visca::describeReply(visca::decodeReply(c.message)), c.meaning)
        << visca::hexBytes(c.message);
}

// In the second byte the high half is the kind (4 ACK, 5 completion, 6 error) and the low half the
// socket. The same 41 is thus an ACK in second place and an error code in third place, after 61.
// Headers starting with 88 are broadcasts that have come back. The malformed ones have a command
// header, no terminator, an error without its code, or an ACK with a byte too many.
INSTANTIATE_TEST_SUITE_P(
    RealLine, DecodesReply,
    testing::Values(ReplyCase{{0x90, 0x41, 0xFF}, "ACK, socket 1"},
                    ReplyCase{{0xA0, 0x42, 0xFF}, "ACK, socket 2"},
                    ReplyCase{{0x90, 0x51, 0xFF}, "completion, socket 1"},
                    ReplyCase{{0x90, 0x50, 0x02, 0xFF}, "completion with 1 data byte"},
                    ReplyCase{{0x90, 0x60, 0x02, 0xFF}, "error, socket 0: syntax error"},
                    ReplyCase{{0x90, 0x60, 0x03, 0xFF}, "error, socket 0: command buffer full"},
                    ReplyCase{{0xF0, 0x62, 0x04, 0xFF}, "error, socket 2: command cancelled"},
                    ReplyCase{{0x90, 0x61, 0x05, 0xFF}, "error, socket 1: no socket"},
                    ReplyCase{{0x90, 0x61, 0x41, 0xFF}, "error, socket 1: command not executable"},
                    ReplyCase{{0x90, 0x38, 0xFF}, "network change"},
                    ReplyCase{{0x88, 0x30, 0x02, 0xFF}, "address set answer: next free address 2"},
                    ReplyCase{{0x88, 0x01, 0x00, 0x01, 0xFF}, "interface clear answer"},
                    ReplyCase{{0x88, 0x01, 0x04, 0xFF}, "broadcast message"},
                    ReplyCase{{0x81, 0x41, 0xFF}, "malformed reply"},
                    ReplyCase{{0x90, 0x41}, "malformed reply"},
                    ReplyCase{{0x90, 0x61, 0xFF}, "malformed reply"},
                    ReplyCase{{0x90, 0x41, 0x00, 0xFF}, "malformed reply"}));

TEST(ReplyDecoder, ReadsAddressAndSocket) {
    // C0 is address 4, as the high half C is 4 + 8. 62 is an error on socket 2, and 41 is its
    // code.
    const visca::Reply r = visca::decodeReply(Bytes{0xC0, 0x62, 0x41, 0xFF});
    EXPECT_EQ(r.kind, visca::ReplyKind::error);
    EXPECT_EQ(r.address, 4);
    EXPECT_EQ(r.socket, 2);
    EXPECT_EQ(r.errorCode, 0x41);
}

TEST(FrameSplitter, CutsMessagesAtTheTerminatorAndBoundsLongOnes) {
    // With cutLong a message that reaches 16 bytes without a terminator is handed out as it
    // stands, and the splitter goes on with the next byte. The default way of treating long
    // messages is tested in over_ip_test.cpp.
    visca::FrameSplitter stream{visca::FrameSplitter::Overlong::cutLong};
    std::vector<std::string> messages;
    Bytes input = {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF, 0x90, 0x60, 0x02, 0xFF};
    input.insert(input.end(), 20, 0x00); // a run without terminator
    for (const std::uint8_t byte : input) {
        // push() gives a message on the byte that completes one and nothing on the others, so its
        // result has to be looked at after each byte.
        if (auto m = stream.push(byte)) {
            messages.push_back(visca::hexBytes(m->view()));
        }
    }
    // Three messages with terminators and one piece cut from the run of zeros. The ASSERT guards
    // the indexing below.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "90 41 FF");
    EXPECT_EQ(messages[1], "90 51 FF");
    EXPECT_EQ(messages[2], "90 60 02 FF");
    EXPECT_EQ(messages[3], visca::hexBytes(Bytes(16, 0x00)));
    // Of the 20 zeros 16 went out in the cut piece and 4 are still held. The terminator completes
    // those 4, so no byte of the run is lost.
    EXPECT_EQ(visca::hexBytes(stream.push(0xFF)->view()), "00 00 00 00 FF");
}

} // namespace
