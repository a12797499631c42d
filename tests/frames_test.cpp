// Every kind of frame, byte for byte, as the public interface produces it.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kovax.h"
#include "support/driver_session.h"

namespace {

using testing_support::DriverSession;
using testing_support::Frames;
using testing_support::hex;
using testing_support::hexFrames;

// One row of the table: the commands to run on a prepared session and the frames they must
// produce, in order. The name also becomes part of the test's name, so it may hold only letters,
// digits and underscores.
struct FrameCase {
    const char *name;
    std::function<void(DriverSession &)> commands;
    Frames expected;
};

// GoogleTest finds this by argument type when it prints a parameter. Without it a failing row
// would be shown as the raw bytes of the struct.
void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class FramesAtAddressZero : public testing::TestWithParam<FrameCase> {};

// Starts with auto focus already on, so movement adds no focus-mode frame.
TEST_P(FramesAtAddressZero, SentBytes) {
    const FrameCase &c = GetParam();
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    // The session's record goes back to its start and already holds the auto focus frame from the
    // setup, so only entries from this index on belong to the row.
    const std::size_t before = session.sent().size();
    c.commands(session);
    // Frames leave on ticks, so the queue has to be emptied before the record is compared.
    session.drain();
    Frames sent;
    for (std::size_t i = before; i < session.sent().size(); ++i) {
        sent.push_back(session.sent()[i].bytes);
    }
    EXPECT_EQ(sent, c.expected);
}

// Movement frames carry a pan speed, a tilt speed and two directions: 01 is left or up, 02 right
// or down, 03 stop. The axes differ in speed: 3000 gives A6 for pan but 88 for tilt. A still axis,
// or one beyond the table, gets 28. Zoom and focus send level minus one in the low digit, so zoom
// level 4 is 23. Their signs are opposite: positive zoom uses 2x, positive focus 3x. Focus 71
// still stops and 72 is level 1. Iris looks only at the sign.
INSTANTIATE_TEST_SUITE_P(
    Table, FramesAtAddressZero,
    testing::Values(
        FrameCase{"presetStore2", [](DriverSession &s) { s.execute(execPresetStore, 2); },
                  hexFrames({"81 01 04 3F 01 02 FF"})},
        FrameCase{"presetRecall6", [](DriverSession &s) { s.execute(execPresetRecall, 6); },
                  hexFrames({"81 01 04 3F 02 06 FF"})},
        FrameCase{"focusAuto", [](DriverSession &s) { s.execute(execFocusAuto); },
                  hexFrames({"81 01 04 38 02 FF"})},
        FrameCase{"focusManual", [](DriverSession &s) { s.execute(execFocusManual); },
                  hexFrames({"81 01 04 38 03 FF"})},
        FrameCase{"panRight3000", [](DriverSession &s) { s.move(3000, 0, 0); },
                  hexFrames({"81 01 06 01 A6 28 02 03 FF"})},
        FrameCase{"panLeftTiltUp3000", [](DriverSession &s) { s.move(-3000, 3000, 0); },
                  hexFrames({"81 01 06 01 A6 88 01 01 FF"})},
        FrameCase{"tiltDown", [](DriverSession &s) { s.move(0, -20, 0); },
                  hexFrames({"81 01 06 01 28 30 03 02 FF"})},
        FrameCase{"panTiltStopAfterMove",
                  [](DriverSession &s) {
                      s.move(500, 500, 0);
                      // Sends the movement before the stop is asked for, so both must appear:
                      // first 52 50 with directions 02 01, then 28 28 with 03 03.
                      s.tick();
                      s.move(0, 0, 0);
                  },
                  hexFrames({"81 01 06 01 52 50 02 01 FF", "81 01 06 01 28 28 03 03 FF"})},
        FrameCase{"panBeyondTableFallsBack", [](DriverSession &s) { s.move(INT_MIN, INT_MAX, 0); },
                  hexFrames({"81 01 06 01 28 28 01 01 FF"})},
        FrameCase{"zoomLevel4", [](DriverSession &s) { s.move(0, 0, 40); },
                  hexFrames({"81 01 04 07 23 FF"})},
        FrameCase{"zoomLevelMinus7", [](DriverSession &s) { s.move(0, 0, -80); },
                  hexFrames({"81 01 04 07 36 FF"})},
        FrameCase{"zoomLevel0IsStop", [](DriverSession &s) { s.move(0, 0, 5); },
                  hexFrames({"81 01 04 07 00 FF"})},
        FrameCase{"zoomTele7", [](DriverSession &s) { s.move(0, 0, INT_MAX); },
                  hexFrames({"81 01 04 07 26 FF"})},
        FrameCase{"panAndZoomTogether", [](DriverSession &s) { s.move(100, 0, -6); },
                  hexFrames({"81 01 06 01 28 28 02 03 FF", "81 01 04 07 30 FF"})},
        FrameCase{"focusLevel1", [](DriverSession &s) { s.execute(execFocusDrive, 72); },
                  hexFrames({"81 01 04 08 30 FF"})},
        FrameCase{"focusLevelMinus2", [](DriverSession &s) { s.execute(execFocusDrive, -215); },
                  hexFrames({"81 01 04 08 21 FF"})},
        FrameCase{"focusNear7", [](DriverSession &s) { s.execute(execFocusDrive, INT_MAX); },
                  hexFrames({"81 01 04 08 36 FF"})},
        FrameCase{"focusFar7", [](DriverSession &s) { s.execute(execFocusDrive, INT_MIN); },
                  hexFrames({"81 01 04 08 26 FF"})},
        FrameCase{"focusStop", [](DriverSession &s) { s.execute(execFocusDrive, 71); },
                  hexFrames({"81 01 04 08 00 FF"})},
        FrameCase{"irisUp", [](DriverSession &s) { s.execute(execIrisDrive, 1); },
                  hexFrames({"81 01 04 0B 02 FF"})},
        FrameCase{"irisDown", [](DriverSession &s) { s.execute(execIrisDrive, INT_MIN); },
                  hexFrames({"81 01 04 0B 03 FF"})},
        FrameCase{"irisReset", [](DriverSession &s) { s.execute(execIrisDrive, 0); },
                  hexFrames({"81 01 04 0B 00 FF"})}),
    [](const testing::TestParamInfo<FrameCase> &caseInfo) { return std::string(caseInfo.param.name); });

// An address as written in the parameter text, and the manual focus frame expected for it.
struct HeaderCase {
    const char *address;
    const char *expectedFrame;
};

class HeaderByte : public testing::TestWithParam<HeaderCase> {};

// The rows fit one rule: add one to the address, keep the low eight bits and set the top bit. So 6
// gives 07 and then 87, 126 gives 7F and then FF, 127 gives 80, and 255 wraps to 00 and becomes
// 80. Negative addresses follow it too: -2 gives FF.
TEST_P(HeaderByte, FollowsTheAddressOnEightBits) {
    const std::string text = std::string("<parameter name='address'>") + GetParam().address + "</parameter>";
    DriverSession session(text.c_str());
    session.execute(execFocusManual);
    EXPECT_EQ(session.tick(), hex(GetParam().expectedFrame));
}

// The last two rows are the limits of a 32-bit integer: adding one to the largest leaves 00 in the
// low byte, hence 80, and adding one to the smallest leaves 01, hence 81.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderByte,
    testing::Values(HeaderCase{"0", "81 01 04 38 03 FF"}, HeaderCase{"1", "82 01 04 38 03 FF"},
                    HeaderCase{"6", "87 01 04 38 03 FF"}, HeaderCase{"7", "88 01 04 38 03 FF"},
                    HeaderCase{"126", "FF 01 04 38 03 FF"}, HeaderCase{"127", "80 01 04 38 03 FF"},
                    HeaderCase{"255", "80 01 04 38 03 FF"}, HeaderCase{"256", "81 01 04 38 03 FF"},
                    HeaderCase{"-1", "80 01 04 38 03 FF"}, HeaderCase{"-2", "FF 01 04 38 03 FF"},
                    HeaderCase{"2147483647", "80 01 04 38 03 FF"},
                    HeaderCase{"-2147483648", "81 01 04 38 03 FF"}));

// A null text is not the same as address 0: the frame starts with 82, as for address 1 in the
// table above.
TEST(HeaderByte, WithoutParameterTextTheAddressIsOne) {
    DriverSession session(nullptr);
    session.execute(execPresetStore, 3);
    EXPECT_EQ(session.tick(), hex("82 01 04 3F 01 03 FF"));
}

// Address 3 puts 84 at the start of every frame. Five calls make seven frames, because the
// movement alone makes three.
TEST(HeaderByte, EveryKindOfFrameCarriesIt) {
    DriverSession session("<parameter name='address'>3</parameter>");
    // Auto focus is not yet on in this session, unlike in the table test, so its frame comes
    // first, then pan and tilt, then zoom at level 7.
    session.move(-1, 1, 80);
    session.execute(execFocusDrive, -1000);
    session.execute(execIrisDrive, 5);
    session.execute(execPresetStore, 1);
    session.execute(execPresetRecall, 2);
    // The remaining frames come out in the order of the calls: focus, iris, store, recall.
    EXPECT_EQ(session.drain(), hexFrames({"84 01 04 38 02 FF", "84 01 06 01 28 28 01 01 FF",
                                          "84 01 04 07 26 FF", "84 01 04 08 26 FF",
                                          "84 01 04 0B 02 FF", "84 01 04 3F 01 01 FF",
                                          "84 01 04 3F 02 02 FF"}));
}

} // namespace
