// The pace of a 9600-baud line on an injected clock in nanoseconds: when
// bytes read count as arrived, when bytes written leave, and which bytes
// came faster than the line carries.
#include <gtest/gtest.h>

#include <vector>

#include "camsim_app/paced_line.h"

namespace {

using camsim::app::PacedLine;

constexpr std::uint64_t millisecond = 1'000'000;

TEST(PacedLine, TakesTenBitsAByte) {
    EXPECT_EQ(PacedLine(9600).byteNs(), 1'041'666u);
    EXPECT_EQ(PacedLine(115200).byteNs(), 86'805u);
    EXPECT_EQ(PacedLine(0).byteNs(), 0u);
}

// A 9-byte frame written at once arrives with its last byte 9 byte times
// later; the ACK sent then is carried 3 byte times after that: 12 byte
// times (12.5 ms) from the frame's first byte to the ACK's last.
TEST(PacedLine, AFrameWrittenAtOnceArrivesWithItsLastByteAndItsAckFollowsOnTheLine) {
    PacedLine line(9600);
    std::uint64_t arrived = 0;
    for (int i = 0; i < 9; ++i) {
        arrived = line.arrived(0);
    }
    line.messageEnded();
    EXPECT_EQ(arrived, 9 * line.byteNs());
    EXPECT_EQ(line.fasterThanLine(), 0u) << "the bytes of one frame written at once are not early";

    ASSERT_TRUE(line.queue(arrived, std::vector<std::uint8_t>{0x90, 0x41, 0xFF}));
    std::vector<std::uint8_t> out;
    line.takeCarried(arrived + 3 * line.byteNs() - 1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x90, 0x41})) << "the FF is still on the line";
    EXPECT_EQ(line.nextCarriedNs(), arrived + 3 * line.byteNs());
    line.takeCarried(12 * line.byteNs(), out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x90, 0x41, 0xFF}));
    EXPECT_EQ(12 * line.byteNs(), 12'499'992u);
    EXPECT_FALSE(line.nextCarriedNs());
}

// Bytes written one by one at the line's pace arrive when read.
TEST(PacedLine, BytesAtThePaceArriveAsTheyAreRead) {
    PacedLine line(9600);
    for (std::uint64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(line.arrived(i * line.byteNs()), (i + 1) * line.byteNs());
    }
    line.messageEnded();
    EXPECT_EQ(line.fasterThanLine(), 0u);
}

// A second message written while the line still carries the first: each
// of its bytes is counted, and it arrives after the first.
TEST(PacedLine, CountsTheBytesOfAMessageWrittenBeforeTheLastOneArrived) {
    PacedLine line(9600);
    for (int i = 0; i < 5; ++i) {
        line.arrived(0);
    }
    line.messageEnded(); // arrives at 5 byte times
    std::uint64_t second = 0;
    for (int i = 0; i < 5; ++i) {
        second = line.arrived(2 * millisecond); // 2 ms: the first is still on the line
    }
    line.messageEnded();
    EXPECT_EQ(line.fasterThanLine(), 5u);
    EXPECT_EQ(second, 10 * line.byteNs());
    line.arrived(20 * millisecond); // long after: on time
    EXPECT_EQ(line.fasterThanLine(), 5u);
}

// Replies given together, or while earlier ones are on the line, queue
// behind them; more than a second of the line's bytes is refused.
TEST(PacedLine, QueuesRepliesBehindEachOtherUpToASecondOfTheLine) {
    PacedLine line(9600);
    ASSERT_TRUE(line.queue(0, std::vector<std::uint8_t>(3, 0xAA)));
    ASSERT_TRUE(line.queue(1 * millisecond, std::vector<std::uint8_t>(3, 0xBB)));
    EXPECT_EQ(line.waiting(), 6u);
    std::vector<std::uint8_t> out;
    line.takeCarried(5 * line.byteNs(), out);
    EXPECT_EQ(out.size(), 5u);
    line.takeCarried(6 * line.byteNs(), out);
    EXPECT_EQ(out.size(), 6u);
    EXPECT_TRUE(line.queue(100 * millisecond, std::vector<std::uint8_t>(960, 0x00)));
    EXPECT_FALSE(line.queue(100 * millisecond, std::vector<std::uint8_t>(1, 0x00)));
    EXPECT_EQ(line.waiting(), 960u);
}

TEST(PacedLine, WithoutAPaceBytesArriveAndLeaveAtOnce) {
    PacedLine line(0);
    EXPECT_EQ(line.arrived(7 * millisecond), 7 * millisecond);
    line.messageEnded();
    EXPECT_EQ(line.arrived(7 * millisecond), 7 * millisecond);
    EXPECT_EQ(line.fasterThanLine(), 0u);
    ASSERT_TRUE(line.queue(7 * millisecond, std::vector<std::uint8_t>(5000, 0x01)));
    std::vector<std::uint8_t> out;
    line.takeCarried(7 * millisecond, out);
    EXPECT_EQ(out.size(), 5000u);
}

} // namespace
