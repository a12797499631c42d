/*
 * Calls the driver's C interface as a host would and checks its descriptors, its result codes and
 * the exact frames it sends. A DriverSession owns one instance and records what that instance
 * sends. Calls such as move and execute only queue work, and a tick then sends at most one frame,
 * so the tests queue first, tick next and compare last. A move also starts a countdown in ticks,
 * at whose end the focus is set back to manual, which is why some tests run past 50 ticks.
 */
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovax.h"
#include "support/driver_session.h"

namespace {

using testing_support::DriverSession;
using testing_support::hex;
using testing_support::hexFrames;

// The list carries no count: a host walks it until the null pointer, so that closing entry is part
// of the contract.
TEST(Descriptors, ModelListHoldsOneNameThenNull) {
    const char *const *models = kovax_getModelList();
    ASSERT_NE(models, nullptr);
    EXPECT_STREQ(models[0], "Rvision FCB-EX780S");
    EXPECT_EQ(models[1], nullptr);
}

TEST(Descriptors, CapabilitiesTextIsExact) {
    const std::string expected =
        "<caps><presetRange>1-6</presetRange><supports ptz='1' iris='manual'/>"
        "<parameter name='address'>0</parameter><interface><type>RS232</type>"
        "<settings>9600,8N1</settings></interface><timerInterval>200</timerInterval></caps>";
    ASSERT_NE(kovax_getCapabilities(), nullptr);
    EXPECT_EQ(std::string(kovax_getCapabilities()), expected);
    // The length is fixed as a number of its own, so a change of length made to both texts alike
    // still fails here.
    EXPECT_EQ(std::strlen(kovax_getCapabilities()), 219u);
}

// Compares the pointers, not the texts: repeated calls hand out the same storage.
TEST(Descriptors, DescriptorsAreStatic) {
    EXPECT_EQ(kovax_getCapabilities(), kovax_getCapabilities());
    EXPECT_EQ(kovax_getModelList(), kovax_getModelList());
}

// What one instance sends over 60 ticks after a move, a stop and a preset
// recall (the focus countdown runs out on the way), with between() called
// before each call and each tick: every frame as hex with its tick.
std::vector<std::string> sentWith(const std::function<void()> &between) {
    DriverSession session;
    between();
    session.move(4000, -2000, 100);
    between();
    // The stop comes before any tick, so it replaces the queued move and the drive to 4000, -2000
    // never goes out.
    session.move(0, 0, 0);
    between();
    session.execute(execPresetRecall, 2);
    // Sixty ticks reach past the 51st, on which the manual focus frame is sent.
    for (int i = 0; i < 60; ++i) {
        between();
        session.tick();
    }
    std::vector<std::string> frames;
    for (const testing_support::SentFrame &f : session.sent()) {
        frames.push_back(std::to_string(f.tick) + ": " + testing_support::toHex(f.bytes));
    }
    // The driver may call back to send only from within a tick, whatever between() did.
    EXPECT_EQ(session.callsOutsideTicks(), 0);
    return frames;
}

TEST(EntryPoints, IconIsNullAndEventsAreIgnored) {
    EXPECT_EQ(kovax_getIcon(), nullptr);
    // The run without extra calls is the yardstick for the one with events.
    const std::vector<std::string> quiet = sentWith([] {});
    // The stop replaced the move; the focus countdown runs out 50 ticks on.
    EXPECT_EQ(quiet, (std::vector<std::string>{"1: 81 01 04 38 02 FF", "2: 81 01 06 01 28 28 03 03 FF",
                                               "3: 81 01 04 07 00 FF", "4: 81 01 04 3F 02 02 FF",
                                               "51: 81 01 04 38 03 FF"}));
    // Called once with nothing and once with mixed types, since the function accepts any arguments
    // and must use none of them.
    const std::vector<std::string> withEvents = sentWith([] {
        kovax_handleEvent();
        kovax_handleEvent(1, 2, "three", 4.0);
    });
    EXPECT_EQ(withEvents, quiet);
}

TEST(EntryPoints, InitRefusesANullCallback) {
    // A sound configuration does not help: without a way to send there is no instance.
    EXPECT_EQ(kovax_init(1, 2, "<parameter name='address'>0</parameter>", nullptr, 5), nullptr);
    EXPECT_EQ(kovax_init(0, 0, nullptr, nullptr, 0), nullptr);
}

TEST(EntryPoints, ReleaseOfNullDoesNothing) {
    kovax_release(nullptr);
    // The null release is also made before each call and tick of a live session, which must send
    // the same frames as an undisturbed one.
    EXPECT_EQ(sentWith([] { kovax_release(nullptr); }), sentWith([] {}));
}

// The two instances are told apart by the first byte, 81 plus the configured address: address 0
// gives 81 and address 2 gives 83.
TEST(EntryPoints, InstancesShareNothing) {
    DriverSession first("<parameter name='address'>0</parameter>");
    DriverSession second("<parameter name='address'>2</parameter>");
    ASSERT_NE(first.instance(), second.instance());
    first.execute(execPresetRecall, 1);
    // Ticked while only the first has work queued. A shared queue would let that frame out here.
    EXPECT_EQ(second.tick(), std::nullopt);
    EXPECT_EQ(first.tick(), hex("81 01 04 3F 02 01 FF"));
    second.execute(execFocusAuto);
    EXPECT_EQ(first.tick(), std::nullopt);
    EXPECT_EQ(second.tick(), hex("83 01 04 38 02 FF"));
}

TEST(EntryPoints, HostValueIsHandedBackUnchanged) {
    DriverSession session;
    session.execute(execFocusManual);
    session.tick();
    ASSERT_EQ(session.sent().size(), 1u);
    // The session gives its own address as the host value, and the driver must return it with the
    // frame bit for bit.
    EXPECT_EQ(session.sent()[0].hostValue, reinterpret_cast<std::uintptr_t>(&session));
}

struct CodeCase {
    std::int32_t code;
    std::int32_t value;
    std::int32_t result;
    const char *frame; // what the next tick sends, or nullptr for nothing
};

class ExecuteCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(ExecuteCodes, ResultAndQueuedFrame) {
    const CodeCase &c = GetParam();
    DriverSession session;
    EXPECT_EQ(session.execute(c.code, c.value), c.result);
    // Ticked once here and again at the end: the first tick shows the frame, the second that the
    // call queued no more than one.
    const auto frame = session.tick();
    if (c.frame == nullptr) {
        EXPECT_EQ(frame, std::nullopt);
    } else {
        EXPECT_EQ(frame, hex(c.frame));
    }
    EXPECT_EQ(session.tick(), std::nullopt);
}

// The focus codes ignore their value, while presets must be 1 to 6. The large numbers guard
// against narrowing: preset 256 + 1 would become 1 if cut to a byte, and code 256 + 65536 would
// become 256 if cut to 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, ExecuteCodes,
    testing::Values(
        CodeCase{execFocusManual, 0, resultOk, "81 01 04 38 03 FF"},
        CodeCase{execFocusManual, -99, resultOk, "81 01 04 38 03 FF"},
        CodeCase{execFocusAuto, 12345, resultOk, "81 01 04 38 02 FF"},
        CodeCase{execPresetRecall, 1, resultOk, "81 01 04 3F 02 01 FF"},
        CodeCase{execPresetRecall, 6, resultOk, "81 01 04 3F 02 06 FF"},
        CodeCase{execPresetStore, 2, resultOk, "81 01 04 3F 01 02 FF"},
        CodeCase{execPresetStore, 6, resultOk, "81 01 04 3F 01 06 FF"},
        CodeCase{execPresetRecall, 0, resultBadPreset, nullptr},
        CodeCase{execPresetRecall, 7, resultBadPreset, nullptr},
        CodeCase{execPresetRecall, -1, resultBadPreset, nullptr},
        CodeCase{execPresetRecall, INT_MIN, resultBadPreset, nullptr},
        CodeCase{execPresetStore, 0, resultBadPreset, nullptr},
        CodeCase{execPresetStore, 7, resultBadPreset, nullptr},
        CodeCase{execPresetStore, 256 + 1, resultBadPreset, nullptr},
        CodeCase{execNoAction, 0, resultOk, nullptr},
        CodeCase{execNoAction, INT_MAX, resultOk, nullptr},
        CodeCase{execTimerTick, 7, resultOk, nullptr},
        CodeCase{18, 0, resultUnknownCode, nullptr},
        CodeCase{21, 0, resultUnknownCode, nullptr},
        CodeCase{31, 0, resultUnknownCode, nullptr},
        CodeCase{34, 0, resultUnknownCode, nullptr},
        CodeCase{101, 1, resultUnknownCode, nullptr},
        CodeCase{105, 0, resultUnknownCode, nullptr},
        CodeCase{255, 0, resultUnknownCode, nullptr},
        CodeCase{257, 0, resultUnknownCode, nullptr},
        CodeCase{0, 0, resultUnknownCode, nullptr},
        CodeCase{-1, 0, resultUnknownCode, nullptr},
        CodeCase{-256, 0, resultUnknownCode, nullptr},
        CodeCase{256 + 65536, 0, resultUnknownCode, nullptr},
        CodeCase{INT_MIN, 0, resultUnknownCode, nullptr},
        CodeCase{INT_MAX, 0, resultUnknownCode, nullptr}));

// A plain TEST can use this name because the table's suite is registered as Table/ExecuteCodes.
TEST(ExecuteCodes, UnknownCodesAndNoActionLeaveTheFocusCountAlone) {
    DriverSession session;
    session.move(0, 0, 0); // auto focus queued, countdown armed
    // Draining takes two ticks, one that sends the frame and one that finds nothing. With the 47
    // of the loop and one more that makes 50.
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 38 02 FF"}));
    for (int i = 0; i < 47; ++i) {
        // None of these three calls may restart or shorten the countdown. If one did, the manual
        // focus frame would not come on tick 51.
        EXPECT_EQ(session.execute(execNoAction, i), resultOk);
        EXPECT_EQ(session.execute(1000 + i, i), resultUnknownCode);
        EXPECT_EQ(session.execute(execPresetStore, 9), resultBadPreset);
        session.tick();
    }
    EXPECT_EQ(session.tick(), std::nullopt); // 50th tick: the count runs out
    EXPECT_EQ(session.tick(), hex("81 01 04 38 03 FF"));
}

} // namespace
