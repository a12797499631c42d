// The camera model and the chain on the virtual clock, as a table: each
// case sends messages at given moments and lists every reply with the
// moment it leaves. Positions are read back through the inquiries, so the
// expected bytes are what a controller would see:
//   pan/tilt y0 50 0w 0w 0w 0w 0z 0z 0z 0z FF in hundredths of a degree,
//   zoom and focus y0 50 0p 0q 0r 0s FF.
#include <gtest/gtest.h>

#include "camsim/camera_model.h"
#include "camsim/motion.h"
#include "chain_support.h"
#include "frames.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Case;
using camsimtest::Step;

using namespace camsimtest::frames;

Bytes tooLong() {
    Bytes m(17, 0x00);
    m.front() = 0x81;
    m.back() = 0xFF;
    return m;
}

class ChainOnVirtualClock : public testing::TestWithParam<Case> {};

TEST_P(ChainOnVirtualClock, RepliesAtTheirMoments) {
    const Case &c = GetParam();
    camsim::Chain chain(c.options);
    EXPECT_EQ(camsimtest::run(chain, c.steps, c.untilMs), c.replies);
}

const camsim::ChainOptions one{};
const camsim::ChainOptions three{3, 0, camsim::Fault::none};

INSTANTIATE_TEST_SUITE_P(
    Table, ChainOnVirtualClock,
    testing::Values(
        // 0xA6 / 4 = 41.5 deg/s; 2 s: 83.00 deg = 8300 = 0x206C.
        Case{"pan right at A6 for 2 s moves 83 degrees", one,
             {{0, panRightA6}, {2000, stop}, {2000, ptInquiry}}, 2000,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF",
              "2000: 90 50 02 00 06 0C 00 00 00 00 FF"}},
        // 0x28 = 10 deg/s to the left for 3 s: -30.00 = -3000 = 0xF448.
        Case{"pan left at 28 for 3 s", one, {{0, panLeft28}, {3000, ptInquiry}}, 3000,
             {"0: 90 41 FF", "0: 90 51 FF", "3000: 90 50 0F 04 04 08 00 00 00 00 FF"}},
        // 0x9D / 4 = 39.25 deg/s up for 1 s: 3925 = 0x0F55; the pan stays.
        Case{"tilt up at 9D for 1 s", one, {{0, tiltUp9D}, {1000, stop}, {5000, ptInquiry}}, 5000,
             {"0: 90 41 FF", "0: 90 51 FF", "1000: 90 41 FF", "1000: 90 51 FF",
              "5000: 90 50 00 00 00 00 00 0F 05 05 FF"}},
        Case{"pan stops at +170 and tilt at +90", one,
             {{0, panRightFE}, {10000, tiltUp9D}, {20000, ptInquiry}}, 20000,
             {"0: 90 41 FF", "0: 90 51 FF", "10000: 90 41 FF", "10000: 90 51 FF",
              "20000: 90 50 04 02 06 08 02 03 02 08 FF"}},
        Case{"tilt stops at -30", one, {{0, tiltDown9D}, {10000, ptInquiry}}, 10000,
             {"0: 90 41 FF", "0: 90 51 FF", "10000: 90 50 00 00 00 00 0F 04 04 08 FF"}},
        // Zoom speed 0: 256 steps/s; speed 7: 2048 steps/s, to the limit.
        Case{"zoom moves at its speed and stops at tele", one,
             {{0, zoomTele0}, {2000, zoomStop}, {2000, zoomInquiry}, {2000, zoomTele7},
              {12000, zoomInquiry}},
             12000,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF",
              "2000: 90 50 00 02 00 00 FF", "2000: 90 41 FF", "2000: 90 51 FF",
              "12000: 90 50 04 00 00 00 FF"}},
        // Focus near speed 1: 512 steps/s from 0x1000; far stops at 0x1000.
        Case{"focus moves near and stops at far", one,
             {{0, focusNear1}, {2000, focusStop}, {2000, focusInquiry}, {2000, focusFar6},
              {9000, focusInquiry}},
             9000,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF",
              "2000: 90 50 01 04 00 00 FF", "2000: 90 41 FF", "2000: 90 51 FF",
              "9000: 90 50 01 00 00 00 FF"}},
        // Stored at home; 83 degrees away; back at 60 deg/s: 1383.3 ms,
        // completion on arrival at 2000 + 1384. Half a second in: 53 degrees.
        Case{"a recalled preset comes back and completes on arrival", one,
             {{0, store(2)}, {0, panRightA6}, {2000, stop}, {2000, recall(2)}, {2500, ptInquiry},
              {3384, ptInquiry}},
             5000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF",
              "2000: 90 51 FF", "2000: 90 41 FF", "2500: 90 50 01 04 0B 04 00 00 00 00 FF",
              "3384: 90 51 FF", "3384: 90 50 00 00 00 00 00 00 00 00 FF"}},
        // Zoom at 0x0800 stored, zoom back to wide, recall: 1 s at 2048 steps/s.
        Case{"a preset holds the zoom position", one,
             {{0, zoomTele7}, {1000, zoomStop}, {1000, store(1)}, {1000, zoomWide7},
              {3000, recall(1)}, {4000, zoomInquiry}},
             4000,
             {"0: 90 41 FF", "0: 90 51 FF", "1000: 90 41 FF", "1000: 90 51 FF", "1000: 90 41 FF",
              "1000: 90 51 FF", "1000: 90 41 FF", "1000: 90 51 FF", "3000: 90 41 FF",
              "4000: 90 51 FF", "4000: 90 50 00 08 00 00 FF"}},
        // Two recalls hold both sockets; the third command is refused and
        // the second recall completes when the first has arrived.
        Case{"a third command on two busy sockets gets buffer full", one,
             {{0, panRightA6}, {2000, stop}, {2000, recall(5)}, {2000, recall(6)},
              {2000, manualFocus}, {2100, modeInquiry}, {3384, manualFocus}},
             3384,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF", "2000: 90 41 FF",
              "2000: 90 42 FF", "2000: 90 60 03 FF", "2100: 90 50 02 FF", "3384: 90 51 FF",
              "3384: 90 52 FF", "3384: 90 41 FF", "3384: 90 51 FF"}},
        // The stop takes socket 2, since the recall holds socket 1.
        Case{"a drive ends a recall where the camera stands", one,
             {{0, panRightA6}, {2000, stop}, {2000, recall(1)}, {2500, stop}, {9000, ptInquiry}},
             9000,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF", "2000: 90 41 FF",
              "2500: 90 42 FF", "2500: 90 51 FF", "2500: 90 52 FF",
              "9000: 90 50 01 04 0B 04 00 00 00 00 FF"}},
        Case{"IF_Clear empties the sockets without completions", one,
             {{0, panRightA6}, {2000, stop}, {2000, recall(1)}, {2000, recall(2)}, {2100, ifClear},
              {2100, manualFocus}},
             9000,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF", "2000: 90 41 FF",
              "2000: 90 42 FF", "2100: 88 01 00 01 FF", "2100: 90 41 FF", "2100: 90 51 FF"}},
        Case{"inquiries: version, zoom, focus, focus mode", one,
             {{0, versionInquiry}, {0, zoomInquiry}, {0, focusInquiry}, {0, modeInquiry},
              {0, manualFocus}, {0, modeInquiry}},
             0,
             {"0: 90 50 4B 58 07 80 01 10 02 FF", "0: 90 50 00 00 00 00 FF", "0: 90 50 01 00 00 00 FF",
              "0: 90 50 02 FF", "0: 90 41 FF", "0: 90 51 FF", "0: 90 50 03 FF"}},
        Case{"errors: wrong length, unknown, too long; no header, no answer", one,
             {{0, {0x81, 0x01, 0x04, 0x38, 0x02, 0x00, 0xFF}},
              {0, {0x81, 0x01, 0x04, 0x77, 0x02, 0xFF}},
              {0, {0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0xFF}},
              {0, tooLong()},
              {0, {0x01, 0x04, 0x38, 0x02, 0xFF}},
              {0, {0xFF}},
              {0, {0x84, 0x01, 0x04, 0x38, 0x02, 0xFF}}},
             0, {"0: 90 60 02 FF", "0: 90 60 02 FF", "0: 90 60 02 FF", "0: 90 60 01 FF"}},
        Case{"every reply leaves after the reply delay", {1, 350, camsim::Fault::none},
             {{0, manualFocus}, {100, modeInquiry}}, 1000,
             {"350: 90 41 FF", "350: 90 51 FF", "450: 90 50 03 FF"}},
        Case{"fault silent: nothing at all", {1, 0, camsim::Fault::silent},
             {{0, manualFocus}, {0, modeInquiry}, {0, ifClear}}, 1000, {}},
        Case{"fault syntax: a syntax error to every message", {1, 0, camsim::Fault::syntax},
             {{0, manualFocus}, {0, modeInquiry}}, 1000, {"0: 90 60 02 FF", "0: 90 60 02 FF"}},
        Case{"fault busy: ACK, then not executable", {1, 0, camsim::Fault::busy},
             {{0, manualFocus}, {0, modeInquiry}}, 1000,
             {"0: 90 41 FF", "0: 90 61 41 FF", "0: 90 50 02 FF"}},
        Case{"fault garbage: bytes that are no reply", {1, 0, camsim::Fault::garbage},
             {{0, manualFocus}}, 1000, {"0: 00 5A A5 FF", "0: 00 5A A5 FF"}},
        Case{"a chain answers as 1..N before Address Set", three,
             {{0, {0x83, 0x09, 0x04, 0x38, 0xFF}}, {0, {0x84, 0x09, 0x04, 0x38, 0xFF}}}, 0,
             {"0: B0 50 02 FF"}},
        Case{"Address Set numbers the chain and names the next free address", three,
             {{0, {0x88, 0x30, 0x01, 0xFF}}, {0, {0x83, 0x09, 0x04, 0x38, 0xFF}}}, 0,
             {"0: 88 30 04 FF", "0: B0 50 02 FF"}},
        Case{"Address Set from 5: cameras 5, 6, 7", three,
             {{0, {0x88, 0x30, 0x05, 0xFF}}, {0, {0x81, 0x09, 0x04, 0x38, 0xFF}},
              {0, {0x87, 0x09, 0x04, 0x38, 0xFF}}},
             0, {"0: 88 30 08 FF", "0: F0 50 02 FF"}}),
    [](const testing::TestParamInfo<Case> &param) { return camsimtest::caseName(param.param.name); });

TEST(CameraModel, PositionsAreExactOnTheVirtualClock) {
    camsim::Chain chain;
    camsimtest::run(chain, {{0, panRightA6}, {1, stop}}, 1);
    // One millisecond at 41.5 deg/s.
    EXPECT_EQ(chain.cameras()[0].position().pan, 41500);
}

TEST(CameraModel, EachCameraOfAChainMovesOnItsOwn) {
    camsim::Chain chain(three);
    camsimtest::run(chain, {{0, {0x82, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF}}}, 2000);
    EXPECT_EQ(chain.cameras()[0].position().pan, 0);
    EXPECT_EQ(chain.cameras()[1].position().pan, 83 * camsim::microdegrees);
    EXPECT_EQ(chain.cameras()[2].position().pan, 0);
}

TEST(CameraModel, TimeGoingBackCountsAsTheLastMoment) {
    camsim::Chain chain;
    chain.receive(1000, panRightA6);
    chain.advanceTo(500);
    EXPECT_EQ(chain.cameras()[0].position().pan, 0);
    chain.advanceTo(2000);
    EXPECT_EQ(chain.cameras()[0].position().pan, 41500000);
}

// The refusals a controller is graded for are the camera's own decisions,
// carried on the reply that refuses: standby, a full buffer, a cancel of an
// empty socket. The busy fault's refusals and the garbage fault's bytes are
// camsim's, and carry none.
struct RefusalCase {
    const char *name;
    camsim::Fault fault;
    std::vector<Bytes> before; // sent at 0, their replies taken
    Bytes message;
    const char *refusing;      // the reply that carries the decision
    camsim::Refusal refusal;
};

class CameraRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(CameraRefusals, AreCarriedOnTheReplyThatRefuses) {
    const RefusalCase &c = GetParam();
    camsim::Chain chain({1, 0, c.fault});
    for (const Bytes &m : c.before) {
        chain.receive(0, m);
    }
    while (chain.takeDue(0)) {
    }
    chain.receive(0, c.message);
    std::vector<std::string> decided;
    bool seen = false;
    while (const auto r = chain.takeDue(0)) {
        if (r->refusal != camsim::Refusal::none) {
            decided.push_back(visca::hexBytes(r->message.view()));
        }
        if (visca::hexBytes(r->message.view()) == c.refusing) {
            seen = true;
            EXPECT_EQ(r->refusal, c.refusal) << c.refusing;
        }
    }
    EXPECT_TRUE(seen) << c.refusing << " never given";
    EXPECT_EQ(decided.size(), c.refusal == camsim::Refusal::none ? 0u : 1u);
}

const Bytes standbyCommand = {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF};
const Bytes powerOn = {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF};
const Bytes zoomTele = {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF};
const Bytes zoomDirect = {0x81, 0x01, 0x04, 0x47, 0x04, 0x00, 0x00, 0x00, 0xFF}; // zoom direct
const Bytes focusDirect = {0x81, 0x01, 0x04, 0x48, 0x0C, 0x00, 0x00, 0x00, 0xFF}; // focus direct

INSTANTIATE_TEST_SUITE_P(
    Table, CameraRefusals,
    testing::Values(
        RefusalCase{"zoom_in_standby", camsim::Fault::none, {standbyCommand}, zoomTele, "90 61 41 FF",
                    camsim::Refusal::standby},
        RefusalCase{"power_in_standby", camsim::Fault::none, {standbyCommand}, powerOn, "90 51 FF",
                    camsim::Refusal::none},
        RefusalCase{"both_sockets_held", camsim::Fault::none, {zoomDirect, focusDirect}, zoomTele, "90 60 03 FF",
                    camsim::Refusal::bufferFull},
        RefusalCase{"cancel_of_an_empty_socket", camsim::Fault::none, {}, {0x81, 0x21, 0xFF}, "90 61 05 FF",
                    camsim::Refusal::cancelEmpty},
        RefusalCase{"cancel_of_a_held_socket", camsim::Fault::none, {zoomDirect}, {0x81, 0x21, 0xFF}, "90 61 04 FF",
                    camsim::Refusal::none},
        RefusalCase{"the_busy_fault", camsim::Fault::busy, {}, zoomTele, "90 61 41 FF", camsim::Refusal::none},
        RefusalCase{"the_garbage_fault", camsim::Fault::garbage, {standbyCommand}, zoomTele, "00 5A A5 FF",
                    camsim::Refusal::none}),
    [](const testing::TestParamInfo<RefusalCase> &param) { return std::string(param.param.name); });

// The flood fault: nothing before the first message; then, besides the
// answers, unasked ACKs to the last sender at the flood's rate, in bursts,
// and a stalled loop makes up no missed burst.
TEST(FloodFault, SendsUnaskedAcksToTheLastSenderAtItsRate) {
    camsim::Chain chain({1, 0, camsim::Fault::flood});
    EXPECT_FALSE(chain.nextEventMs());
    chain.receive(100, manualFocus, 7);
    std::uint64_t asked = 0;
    std::uint64_t unasked = 0;
    std::uint64_t longestGapMs = 0;
    std::uint64_t last = 100;
    for (std::uint64_t now = 100; now <= 1100; ++now) {
        if (now == 600) {
            chain.receive(now, modeInquiry, 9);
        }
        while (const auto r = chain.takeDue(now)) {
            if (!r->unasked) {
                ++asked;
                continue;
            }
            ++unasked;
            EXPECT_EQ(visca::hexBytes(r->message.view()), "90 41 FF");
            EXPECT_EQ(r->tag, now < 600 ? 7u : 9u);
            longestGapMs = std::max(longestGapMs, now - last);
            last = now;
        }
        ASSERT_TRUE(chain.nextEventMs());
        EXPECT_LE(*chain.nextEventMs(), now + camsim::Flood::burstMs);
    }
    EXPECT_EQ(asked, 3u); // ACK, completion, the inquiry's answer
    // 1000 ms, both ends in: 100 or 101 bursts.
    EXPECT_GE(unasked, 100u * camsim::Flood::perBurst);
    EXPECT_LE(unasked, 101u * camsim::Flood::perBurst);
    EXPECT_EQ(chain.unaskedSent(), unasked);
    EXPECT_LE(longestGapMs, camsim::Flood::burstMs);
    std::uint64_t late = 0;
    while (chain.takeDue(60000)) {
        ++late;
    }
    EXPECT_EQ(late, camsim::Flood::perBurst);
}

} // namespace
