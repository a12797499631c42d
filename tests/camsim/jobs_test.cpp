// Travel jobs, limits, cancel, standby and the pan/tilt status on the
// virtual clock, as a table of messages at their moments and every reply
// with the moment it leaves. Pan and tilt read back in hundredths of a
// degree (y0 50 0Y 0Y 0Y 0Y 0Z 0Z 0Z 0Z FF); jobs move pan and tilt at
// 60 deg/s unless a speed byte says otherwise (VV / 4 deg/s), and the lens
// at 2048 steps/s.
#include <gtest/gtest.h>

#include "chain_support.h"
#include "frames.h"

namespace {

using camsimtest::appendNibbles;
using camsimtest::Bytes;
using camsimtest::Case;
using namespace camsimtest::frames;

// A message of fixed leading bytes, 16-bit fields as nibbles, and FF.
Bytes message(Bytes lead, std::initializer_list<std::uint16_t> words) {
    for (const std::uint16_t w : words) {
        appendNibbles(lead, w);
    }
    lead.push_back(0xFF);
    return lead;
}

Bytes absolute(std::uint8_t v, std::uint8_t w, std::uint16_t pan, std::uint16_t tilt) {
    return message({0x81, 0x01, 0x06, 0x02, v, w}, {pan, tilt});
}
Bytes relative(std::uint8_t v, std::uint8_t w, std::uint16_t pan, std::uint16_t tilt) {
    return message({0x81, 0x01, 0x06, 0x03, v, w}, {pan, tilt});
}
Bytes zoomDirect(std::uint16_t zoom) { return message({0x81, 0x01, 0x04, 0x47}, {zoom}); }
Bytes focusDirect(std::uint16_t focus) { return message({0x81, 0x01, 0x04, 0x48}, {focus}); }
Bytes zoomFocus(std::uint16_t zoom, std::uint16_t focus) {
    return message({0x81, 0x01, 0x04, 0x47}, {zoom, focus});
}
// Corner 1 up-right, 0 down-left.
Bytes limitSet(std::uint8_t corner, std::uint16_t pan, std::uint16_t tilt) {
    return message({0x81, 0x01, 0x06, 0x07, 0x00, corner}, {pan, tilt});
}
Bytes limitClear(std::uint8_t corner) {
    return {0x81, 0x01, 0x06, 0x07, 0x01, corner, 0x07, 0x0F, 0x0F, 0x0F, 0x07, 0x0F, 0x0F, 0x0F, 0xFF};
}
Bytes cancel(std::uint8_t socket) { return {0x81, static_cast<std::uint8_t>(0x20 | socket), 0xFF}; }

const Bytes home = {0x81, 0x01, 0x06, 0x04, 0xFF};
const Bytes reset = {0x81, 0x01, 0x06, 0x05, 0xFF};
const Bytes stopWithZeroSpeeds = {0x81, 0x01, 0x06, 0x01, 0x00, 0x00, 0x03, 0x03, 0xFF};
const Bytes panRightTiltSpeed00 = {0x81, 0x01, 0x06, 0x01, 0x28, 0x00, 0x02, 0x03, 0xFF};
const Bytes ifClearOne = {0x81, 0x01, 0x00, 0x01, 0xFF};
const Bytes powerInquiry = {0x81, 0x09, 0x04, 0x00, 0xFF};
const Bytes statusInquiry = {0x81, 0x09, 0x06, 0x10, 0xFF};
const Bytes maxSpeedInquiry = {0x81, 0x09, 0x06, 0x11, 0xFF};
const Bytes videoInquiry = {0x81, 0x09, 0x06, 0x23, 0xFF};
const Bytes memoryInquiry = {0x81, 0x09, 0x04, 0x3F, 0xFF};

class JobsOnVirtualClock : public testing::TestWithParam<Case> {};

TEST_P(JobsOnVirtualClock, RepliesAtTheirMoments) {
    const Case &c = GetParam();
    camsim::Chain chain(c.options);
    EXPECT_EQ(camsimtest::run(chain, c.steps, c.untilMs), c.replies);
}

const camsim::ChainOptions one{};

INSTANTIATE_TEST_SUITE_P(
    Travel, JobsOnVirtualClock,
    testing::Values(
        // Pan 83 deg at A6 (41.5 deg/s): 2000 ms; tilt 10 deg at 28
        // (10 deg/s): 1000 ms. The job arrives with its last axis.
        Case{"absolute position arrives with its slower axis", one,
             {{0, absolute(0xA6, 0x28, 8300, 1000)}, {1000, ptInquiry}, {2000, ptInquiry}}, 3000,
             {"0: 90 41 FF", "1000: 90 50 01 00 03 06 00 03 0E 08 FF", "2000: 90 51 FF",
              "2000: 90 50 02 00 06 0C 00 03 0E 08 FF"}},
        // Speed 00: the recall rate, 60 deg/s; -60 deg in 1000 ms.
        Case{"absolute position at speed 00 moves at the recall rate", one,
             {{0, absolute(0x00, 0x00, 0xE890, 0)}, {999, ptInquiry}, {1000, ptInquiry}}, 2000,
             {"0: 90 41 FF", "999: 90 50 0E 08 09 06 00 00 00 00 FF", "1000: 90 51 FF",
              "1000: 90 50 0E 08 09 00 00 00 00 00 FF"}},
        // From 30 deg: pan -10 deg at 10 deg/s (1000 ms), tilt +5 deg (500 ms).
        Case{"relative position moves by its offsets from where the camera stands", one,
             {{0, absolute(0x00, 0x00, 3000, 0)}, {500, relative(0x28, 0x28, 0xFC18, 500)},
              {1500, ptInquiry}},
             2000,
             {"0: 90 41 FF", "500: 90 51 FF", "500: 90 41 FF", "1500: 90 51 FF",
              "1500: 90 50 00 07 0D 00 00 01 0F 04 FF"}},
        // The second waits for the first, then adds its 30 deg to 30 deg.
        Case{"two relative moves run one after the other", one,
             {{0, relative(0x00, 0x00, 3000, 0)}, {0, relative(0x00, 0x00, 3000, 0)},
              {1000, ptInquiry}},
             2000,
             {"0: 90 41 FF", "0: 90 42 FF", "500: 90 51 FF", "1000: 90 52 FF",
              "1000: 90 50 01 07 07 00 00 00 00 00 FF"}},
        // 83 deg back at 60 deg/s: 1383.3 ms, so 1384.
        Case{"home travels back to pan 0, tilt 0 at the recall rate", one,
             {{0, panRightA6}, {2000, stop}, {2000, home}, {3383, ptInquiry}, {3384, ptInquiry}},
             4000,
             {"0: 90 41 FF", "0: 90 51 FF", "2000: 90 41 FF", "2000: 90 51 FF", "2000: 90 41 FF",
              "3383: 90 50 00 00 00 02 00 00 00 00 FF", "3384: 90 51 FF",
              "3384: 90 50 00 00 00 00 00 00 00 00 FF"}},
        // Tilt 39.25 deg (9D for 1 s) back to 0 at 60 deg/s: 655 ms. On
        // the way the status says moving and initialising (0x50).
        Case{"reset travels home and is initialising on the way", one,
             {{0, tiltUp9D}, {1000, stop}, {1000, reset}, {1300, statusInquiry},
              {1655, statusInquiry}, {1655, ptInquiry}},
             2000,
             {"0: 90 41 FF", "0: 90 51 FF", "1000: 90 41 FF", "1000: 90 51 FF", "1000: 90 41 FF",
              "1300: 90 50 05 00 FF", "1655: 90 51 FF", "1655: 90 50 00 00 FF",
              "1655: 90 50 00 00 00 00 00 00 00 00 FF"}},
        // 0x2000 steps at 2048 steps/s: 4000 ms.
        Case{"zoom direct completes on arrival", one,
             {{0, zoomDirect(0x2000)}, {1000, zoomInquiry}, {4000, zoomInquiry}}, 5000,
             {"0: 90 41 FF", "1000: 90 50 00 08 00 00 FF", "4000: 90 51 FF", "4000: 90 50 02 00 00 00 FF"}},
        // 0x0800 steps from far (0x1000): 1000 ms.
        Case{"focus direct completes on arrival", one,
             {{0, focusDirect(0x1800)}, {500, focusInquiry}, {1000, focusInquiry}}, 2000,
             {"0: 90 41 FF", "500: 90 50 01 04 00 00 FF", "1000: 90 51 FF", "1000: 90 50 01 08 00 00 FF"}},
        // Zoom 0x1000 steps (2000 ms), focus 0x0400 steps (500 ms).
        Case{"zoom and focus direct arrive with the slower of the two", one,
             {{0, zoomFocus(0x1000, 0x1400)}, {500, zoomInquiry}, {500, focusInquiry},
              {2000, zoomInquiry}},
             3000,
             {"0: 90 41 FF", "500: 90 50 00 04 00 00 FF", "500: 90 50 01 04 00 00 FF", "2000: 90 51 FF",
              "2000: 90 50 01 00 00 00 FF"}},
        Case{"memory inquiry answers the memory last recalled, 0 before any", one,
             {{0, memoryInquiry}, {0, recall(3)}, {0, memoryInquiry}}, 1000,
             {"0: 90 50 00 FF", "0: 90 41 FF", "0: 90 51 FF", "0: 90 50 03 FF"}}),
    [](const testing::TestParamInfo<Case> &param) { return camsimtest::caseName(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Limits, JobsOnVirtualClock,
    testing::Values(
        // Pan +327.67 deg stops at +170 (2833.3 ms), tilt -327.68 at -30
        // (500 ms); the status then says at the right and the lower limit.
        Case{"absolute targets beyond the limits stop at the limits", one,
             {{0, absolute(0x00, 0x00, 0x7FFF, 0x8000)}, {2834, ptInquiry}, {2834, statusInquiry}}, 3000,
             {"0: 90 41 FF", "2834: 90 51 FF", "2834: 90 50 04 02 06 08 0F 04 04 08 FF",
              "2834: 90 50 00 0A FF"}},
        Case{"relative targets beyond the limits stop at the limits", one,
             {{0, relative(0x00, 0x00, 0x7FFF, 0x7FFF)}, {5000, ptInquiry}}, 5000,
             {"0: 90 41 FF", "2834: 90 51 FF", "5000: 90 50 04 02 06 08 02 03 02 08 FF"}},
        // Zoom 0x7000 stops at tele 0x4000 (8000 ms); focus 0x0000 at far,
        // where it already is: at once.
        Case{"lens targets beyond their range stop at its ends", one,
             {{0, zoomDirect(0x7000)}, {8000, focusDirect(0x0000)}, {8000, zoomInquiry},
              {8000, focusInquiry}},
             9000,
             {"0: 90 41 FF", "8000: 90 51 FF", "8000: 90 41 FF", "8000: 90 51 FF",
              "8000: 90 50 04 00 00 00 FF", "8000: 90 50 01 00 00 00 FF"}},
        // Up-right at pan 30, tilt 20: a drive at FE stops at pan 30; the
        // limit cleared, the drive in force goes on at 63.5 deg/s.
        Case{"a drive stops at a limit set, and goes on once it is cleared", one,
             {{0, limitSet(1, 3000, 2000)}, {0, panRightFE}, {1000, ptInquiry}, {1000, statusInquiry},
              {1000, limitClear(1)}, {2000, ptInquiry}},
             2000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "0: 90 51 FF",
              "1000: 90 50 00 0B 0B 08 00 00 00 00 FF", "1000: 90 50 00 02 FF", "1000: 90 41 FF",
              "1000: 90 51 FF", "2000: 90 50 02 04 08 06 00 00 00 00 FF"}},
        // Down-left at pan -10, tilt -5: the far target clamps to them.
        Case{"travel targets clamp to the limits set", one,
             {{0, limitSet(0, 0xFC18, 0xFE0C)}, {0, absolute(0x00, 0x00, 0x8000, 0x8000)},
              {167, ptInquiry}, {167, statusInquiry}},
             1000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "167: 90 51 FF",
              "167: 90 50 0F 0C 01 08 0F 0E 00 0C FF", "167: 90 50 00 09 FF"}},
        // Limits asked beyond the mechanical ones are the mechanical ones.
        Case{"a limit set stays within the mechanical limits", one,
             {{0, limitSet(1, 0x7FFF, 0x7FFF)}, {0, absolute(0x00, 0x00, 0x7FFF, 0x7FFF)},
              {5000, ptInquiry}},
             5000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "2834: 90 51 FF",
              "5000: 90 50 04 02 06 08 02 03 02 08 FF"}},
        // Clearing the down-left corner leaves the up-right one in force.
        Case{"limit clear restores its own corner only", one,
             {{0, limitSet(1, 1000, 1000)}, {0, limitSet(0, 0xFC18, 0xFC18)}, {0, limitClear(0)},
              {0, absolute(0x00, 0x00, 0x7FFF, 0x8000)}, {5000, ptInquiry}},
             5000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "0: 90 51 FF",
              "0: 90 41 FF", "500: 90 51 FF", "5000: 90 50 00 03 0E 08 0F 04 04 08 FF"}}),
    [](const testing::TestParamInfo<Case> &param) { return camsimtest::caseName(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    DrivesAndCancel, JobsOnVirtualClock,
    testing::Values(
        // Half way to 60 deg the stop (socket 2) ends the job at 30 deg.
        Case{"a drive ends a job where the camera stands", one,
             {{0, absolute(0x00, 0x00, 6000, 0)}, {500, stop}, {2000, ptInquiry}}, 2000,
             {"0: 90 41 FF", "500: 90 42 FF", "500: 90 51 FF", "500: 90 52 FF",
              "2000: 90 50 00 0B 0B 08 00 00 00 00 FF"}},
        Case{"a zoom drive ends a zoom direct", one,
             {{0, zoomDirect(0x4000)}, {1000, zoomStop}, {5000, zoomInquiry}}, 5000,
             {"0: 90 41 FF", "1000: 90 42 FF", "1000: 90 51 FF", "1000: 90 52 FF",
              "5000: 90 50 00 08 00 00 FF"}},
        // Cancelled at 30 deg; home then starts and takes 500 ms.
        Case{"cancel of the job under way stops it and starts the waiting one", one,
             {{0, absolute(0x00, 0x00, 6000, 0)}, {0, home}, {500, cancel(1)}, {600, ptInquiry},
              {1000, ptInquiry}},
             2000,
             {"0: 90 41 FF", "0: 90 42 FF", "500: 90 61 04 FF", "600: 90 50 00 09 06 00 00 00 00 00 FF",
              "1000: 90 52 FF", "1000: 90 50 00 00 00 00 00 00 00 00 FF"}},
        // The job under way goes on; socket 2 is free again at once.
        Case{"cancel of a waiting job frees its socket", one,
             {{0, absolute(0x00, 0x00, 6000, 0)}, {0, home}, {500, cancel(2)}, {600, manualFocus},
              {1000, ptInquiry}},
             2000,
             {"0: 90 41 FF", "0: 90 42 FF", "500: 90 62 04 FF", "600: 90 42 FF", "600: 90 52 FF",
              "1000: 90 51 FF", "1000: 90 50 01 07 07 00 00 00 00 00 FF"}},
        Case{"cancel of an empty socket answers no socket", one,
             {{0, cancel(1)}, {0, cancel(5)}, {0, absolute(0x00, 0x00, 6000, 0)}, {0, cancel(2)}},
             2000,
             {"0: 90 61 05 FF", "0: 90 65 05 FF", "0: 90 41 FF", "0: 90 62 05 FF", "1000: 90 51 FF"}},
        // 41.5 deg/s for 1 s; the stop's speeds are 00.
        Case{"a stop with speeds 00 is accepted and stops", one,
             {{0, panRightA6}, {1000, stopWithZeroSpeeds}, {3000, ptInquiry}}, 3000,
             {"0: 90 41 FF", "0: 90 51 FF", "1000: 90 41 FF", "1000: 90 51 FF",
              "3000: 90 50 01 00 03 06 00 00 00 00 FF"}},
        Case{"a pan with tilt speed 00 is accepted", one,
             {{0, panRightTiltSpeed00}, {1000, ptInquiry}}, 1000,
             {"0: 90 41 FF", "0: 90 51 FF", "1000: 90 50 00 03 0E 08 00 00 00 00 FF"}}),
    [](const testing::TestParamInfo<Case> &param) { return camsimtest::caseName(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PowerAndStatus, JobsOnVirtualClock,
    testing::Values(
        // In standby: the command is ACKed, refused and not carried out;
        // inquiries answer (focus mode still auto, power 03, status bit 0x80).
        Case{"standby refuses commands but answers inquiries, power on restores", one,
             {{0, powerOff}, {0, manualFocus}, {0, modeInquiry}, {0, powerInquiry}, {0, statusInquiry},
              {0, powerOff}, {0, powerOn}, {0, manualFocus}, {0, modeInquiry}, {0, powerInquiry}},
             1000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF", "0: 90 61 41 FF", "0: 90 50 02 FF",
              "0: 90 50 03 FF", "0: 90 50 08 00 FF", "0: 90 41 FF", "0: 90 51 FF", "0: 90 41 FF",
              "0: 90 51 FF", "0: 90 41 FF", "0: 90 51 FF", "0: 90 50 03 FF", "0: 90 50 02 FF"}},
        // The job ends at 30 deg with its completion; drives are refused.
        Case{"standby ends the job under way and stops the camera", one,
             {{0, absolute(0x00, 0x00, 6000, 0)}, {500, powerOff}, {600, panRightA6}, {2000, ptInquiry}},
             2000,
             {"0: 90 41 FF", "500: 90 42 FF", "500: 90 51 FF", "500: 90 52 FF", "600: 90 41 FF",
              "600: 90 61 41 FF", "2000: 90 50 00 0B 0B 08 00 00 00 00 FF"}},
        Case{"standby stops a drive", one,
             {{0, panRightA6}, {1000, powerOff}, {3000, ptInquiry}}, 3000,
             {"0: 90 41 FF", "0: 90 51 FF", "1000: 90 41 FF", "1000: 90 51 FF",
              "3000: 90 50 01 00 03 06 00 00 00 00 FF"}},
        Case{"in standby IF_Clear and cancel still answer", one,
             {{0, powerOff}, {0, ifClearOne}, {0, cancel(1)}}, 1000,
             {"0: 90 41 FF", "0: 90 51 FF", "0: 90 50 FF", "0: 90 61 05 FF"}},
        // A6 reaches +170 deg after 4.1 s; then the tilt reaches -30 deg.
        Case{"status: moving while driving, at a limit once there", one,
             {{0, statusInquiry}, {0, panRightA6}, {100, statusInquiry}, {5000, statusInquiry},
              {5000, tiltDown9D}, {5100, statusInquiry}, {9000, statusInquiry}},
             9000,
             {"0: 90 50 00 00 FF", "0: 90 41 FF", "0: 90 51 FF", "100: 90 50 01 00 FF",
              "5000: 90 50 00 02 FF", "5000: 90 41 FF", "5000: 90 51 FF", "5100: 90 50 01 02 FF",
              "9000: 90 50 00 0A FF"}},
        // A position job sets 0x20 with 0x10; a zoom direct moves no
        // pan or tilt and sets neither.
        Case{"status: a position job under way, a lens job not", one,
             {{0, absolute(0x00, 0x00, 6000, 0)}, {100, statusInquiry}, {1000, zoomDirect(0x0800)},
              {1100, statusInquiry}, {2000, statusInquiry}},
             2000,
             {"0: 90 41 FF", "100: 90 50 03 00 FF", "1000: 90 51 FF", "1000: 90 41 FF",
              "1100: 90 50 00 00 FF", "2000: 90 51 FF", "2000: 90 50 00 00 FF"}},
        Case{"maximum speed and video system", one, {{0, maxSpeedInquiry}, {0, videoInquiry}}, 0,
             {"0: 90 50 FE FE FF", "0: 90 50 08 FF"}}),
    [](const testing::TestParamInfo<Case> &param) { return camsimtest::caseName(param.param.name); });

} // namespace
