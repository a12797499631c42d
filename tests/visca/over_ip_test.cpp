// The VISCA-over-IP header, and the cutting of a byte stream into messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visca/frame.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ip = visca::ip;

// The header has eight bytes: two for the type, two for the length and four for the sequence
// number, high byte first. The length counts the payload alone, 00 05 for the five bytes of the
// inquiry. A control command's payload is no VISCA message and goes out without an FF.
TEST(ViscaIp, WritesTypeLengthAndSequenceBigEndian) {
    const Bytes message = {0x81, 0x09, 0x06, 0x12, 0xFF};
    EXPECT_EQ(visca::hexBytes(ip::encodeDatagram(ip::PayloadType::inquiry, 0x01020304, message)),
              "01 10 00 05 01 02 03 04 81 09 06 12 FF");
    const Bytes reset = {0x01};
    EXPECT_EQ(visca::hexBytes(ip::encodeDatagram(ip::PayloadType::controlCommand, 0, reset)),
              "02 00 00 01 00 00 00 00 01");
}

TEST(ViscaIp, ReadsBackWhatItWrites) {
    const Bytes message = {0x90, 0x51, 0xFF};
    // A sequence number with its top bit set shows that all 32 bits come back unsigned.
    const Bytes datagram = ip::encodeDatagram(ip::PayloadType::reply, 0xFFFFFFFE, message);
    const ip::Datagram d = ip::decodeDatagram(datagram);
    ASSERT_EQ(d.fault, ip::DatagramFault::none);
    EXPECT_EQ(d.header.type, ip::PayloadType::reply);
    EXPECT_EQ(d.header.sequence, 0xFFFFFFFEu);
    EXPECT_EQ(Bytes(d.payload.begin(), d.payload.end()), message);
}

// A datagram as received and the fault decodeDatagram() must report for it.
struct BadDatagram {
    Bytes bytes;
    ip::DatagramFault fault;
};

class RefusesDatagram : public testing::TestWithParam<BadDatagram> {};

TEST_P(RefusesDatagram, WithTheFault) {
    EXPECT_EQ(ip::decodeDatagram(GetParam().bytes).fault, GetParam().fault)
        << visca::hexBytes(GetParam().bytes);
}

// A bare header of eight bytes is tooShort even though its length field says 0, so a payload of at
// least one byte is required. The length must match exactly: a field of 2 with one byte following
// and a field of 1 with two bytes following are both refused.
INSTANTIATE_TEST_SUITE_P(
    Header, RefusesDatagram,
    testing::Values(BadDatagram{{}, ip::DatagramFault::tooShort},
                    BadDatagram{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, ip::DatagramFault::tooShort},
                    BadDatagram{{0x01, 0x30, 0x00, 0x01, 0, 0, 0, 1, 0xFF}, ip::DatagramFault::unknownType},
                    BadDatagram{{0x01, 0x00, 0x00, 0x02, 0, 0, 0, 1, 0xFF}, ip::DatagramFault::lengthMismatch},
                    BadDatagram{{0x01, 0x00, 0x00, 0x01, 0, 0, 0, 1, 0x81, 0xFF},
                                ip::DatagramFault::lengthMismatch}));

// The second byte decides: 09 makes an inquiry. The broadcast 88 30 01 FF is neither 01 nor 09
// there and goes out as a command.
TEST(ViscaIp, SendsInquiriesAsInquiriesAndTheRestAsCommands) {
    EXPECT_EQ(ip::typeForMessage(Bytes{0x81, 0x09, 0x04, 0x47, 0xFF}), ip::PayloadType::inquiry);
    EXPECT_EQ(ip::typeForMessage(Bytes{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}), ip::PayloadType::command);
    EXPECT_EQ(ip::typeForMessage(Bytes{0x88, 0x30, 0x01, 0xFF}), ip::PayloadType::command);
}

TEST(ViscaIpSequence, TheFirstNumberSetsTheOrderAndEachNextIsOneMoreWrapping) {
    ip::SequenceCheck check;
    EXPECT_TRUE(check.accept(0xFFFFFFFE)); // the first, whatever it is
    EXPECT_FALSE(check.accept(0xFFFFFFFE)); // a repeat
    EXPECT_FALSE(check.accept(0));          // one skipped
    EXPECT_TRUE(check.accept(0xFFFFFFFF));  // refusals left the expectation as it was
    EXPECT_TRUE(check.accept(0));           // wraps
    EXPECT_TRUE(check.accept(1));
    // expected() is the next number that will be accepted, one past the last accepted one. After
    // reset() it holds no value, which is how the check knows that the next number sets the order.
    EXPECT_EQ(check.expected(), 2u);
    check.reset();
    EXPECT_FALSE(check.expected());
    EXPECT_TRUE(check.accept(500)); // the first after a reset sets it again
    EXPECT_FALSE(check.accept(2));
    EXPECT_EQ(check.expected(), 501u);
}

TEST(FrameSplitter, CutsAtTheTerminatorAndKeepsOverlongMessagesTooLong) {
    // In the default mode an overlong message is kept to its first 17 bytes, one more than the 16
    // allowed, and the rest up to the terminator is dropped. The decoder can then report tooLong,
    // and the dropped bytes do not turn up as messages of their own.
    visca::FrameSplitter stream;
    Bytes input = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF, 0x81, 0x09};
    // The second message is 33 bytes long: 81 09, 30 zeros and the FF. The extra FF after it shows
    // that the splitter has found its place again.
    input.insert(input.end(), 30, 0x00);
    input.push_back(0xFF);
    input.push_back(0xFF);
    std::vector<std::string> cut;
    for (const std::uint8_t byte : input) {
        if (auto m = stream.push(byte)) {
            cut.push_back(visca::hexBytes(m->view()));
        }
    }
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0], "81 01 04 38 02 FF");
    // 17 bytes, so the camera sees it was too long; then the lone FF.
    EXPECT_EQ(cut[1], "81 09 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(cut[2], "FF");
    // Nothing may be left over from the long message, or it would be put in front of the next one.
    EXPECT_EQ(stream.pending(), 0u);
}

} // namespace
