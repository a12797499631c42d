// Movement, lens drive and the focus-mode automation, tick by tick.
#include <gtest/gtest.h>

#include "kovax.h"
#include "support/driver_session.h"

namespace {

using testing_support::Bytes;
using testing_support::DriverSession;
using testing_support::hex;
using testing_support::hexFrames;

// The frames below carry the header 81, which is address 0. A still axis has speed byte 28 and
// direction 03, so a pan alone keeps 28 and 03 for the tilt.
const Bytes autoFocus = hex("81 01 04 38 02 FF");
const Bytes manualFocus = hex("81 01 04 38 03 FF");
const Bytes panRight3000 = hex("81 01 06 01 A6 28 02 03 FF");
const Bytes panTiltStop = hex("81 01 06 01 28 28 03 03 FF");

// A sent frame with the number of the tick that sent it, counted from 1. The defaulted comparison
// lets whole timelines be compared in one EXPECT_EQ.
struct TimedFrame {
    int tick;
    Bytes bytes;
    bool operator==(const TimedFrame &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows ticks and
// frames in readable form.
void PrintTo(const TimedFrame &f, std::ostream *os) {
    *os << "tick " << f.tick << ": ";
    testing_support::PrintTo(f.bytes, os);
}

std::vector<TimedFrame> timeline(const DriverSession &session) {
    std::vector<TimedFrame> frames;
    for (const auto &sent : session.sent()) {
        frames.push_back({sent.tick, sent.bytes});
    }
    return frames;
}

// A camera at address 0 with manual focus: pan right, stop, and the switch
// back to manual focus on the 51st tick after the stop.
TEST(RoadOfOneMovement, FromFirstCallToManualFocus) {
    DriverSession session;
    EXPECT_EQ(session.move(3000, 0, 0), resultOk);
    EXPECT_TRUE(session.sent().empty()); // nothing leaves during a command
    session.tick();
    session.tick();
    EXPECT_EQ(session.move(0, 0, 0), resultOk);
    for (int i = 0; i < 60; ++i) {
        session.tick();
    }
    // The stop is called after tick 2. The 50th tick after it, tick 52, only queues manual focus,
    // and tick 53 sends it. The loop runs on to tick 62, so a stray later frame would be caught as
    // well.
    const std::vector<TimedFrame> expected = {
        {1, autoFocus},
        {2, panRight3000},
        {3, panTiltStop},
        {2 + 51, manualFocus},
    };
    EXPECT_EQ(timeline(session), expected);
    EXPECT_EQ(session.maxCallsInOneTick(), 1);
}

// Nothing was moving, so there is nothing to stop, but even a call with three zeros asks for auto
// focus.
TEST(Movement, FirstCallOnANewInstanceQueuesOnlyAutoFocus) {
    DriverSession session;
    session.move(0, 0, 0);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 38 02 FF"}));
}

TEST(Movement, StillnessAfterStillnessQueuesNothing) {
    DriverSession session;
    session.move(0, 0, 0);
    session.drain();
    session.move(0, 0, 0);
    EXPECT_EQ(session.tick(), std::nullopt);
}

TEST(Movement, StopBeforeTheTickLeavesOnlyTheStop) {
    DriverSession session;
    // Setting auto focus first keeps the movement below from queuing its own focus frame, so only
    // the movement frames are left to compare. Other tests here open the same way.
    session.execute(execFocusAuto);
    session.drain();
    session.move(3000, 0, 0);
    // The stop takes the place of the pan frame that is still waiting, so the camera is never told
    // to start.
    session.move(0, 0, 0);
    EXPECT_EQ(session.drain(), (testing_support::Frames{panTiltStop}));
}

TEST(Movement, OnlyTheFirstCallBackAtZeroSendsAStop) {
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    session.move(0, 20, 6);
    session.drain();
    session.move(0, 0, 0);
    // The first call already recorded both drives as still, so this one adds no second pair of
    // stop frames.
    session.move(0, 0, 0);
    EXPECT_EQ(session.drain(), (testing_support::Frames{panTiltStop, hex("81 01 04 07 00 FF")}));
    session.move(0, 0, 0);
    EXPECT_EQ(session.drain(), testing_support::Frames{});
}

TEST(Movement, PanTiltAndZoomStopIndependently) {
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    session.move(3000, 0, 80);
    session.drain();
    // The unchanged pan is queued again, because a movement that goes on is repeated with each
    // call, while the zoom gets its one stop.
    session.move(3000, 0, 0); // zoom stops, pan goes on
    EXPECT_EQ(session.drain(), (testing_support::Frames{panRight3000, hex("81 01 04 07 00 FF")}));
    session.move(0, 0, 0); // pan stops, zoom was already still
    EXPECT_EQ(session.drain(), (testing_support::Frames{panTiltStop}));
}

TEST(Movement, ZoomInsideTheDeadBandStillSendsAStopFrame) {
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    // The value 5 is not zero, so the call counts as a zoom and queues a frame, although the speed
    // works out as a stop.
    session.move(0, 0, 5);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 07 00 FF"}));
}

TEST(Movement, WhileMovingEveryCallQueuesAFreshFrame) {
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    for (int i = 0; i < 3; ++i) {
        session.move(3000, 0, 0);
        EXPECT_EQ(session.tick(), panRight3000);
    }
}

// Each round starts the count afresh and ends one tick short of 50, so 490 ticks pass without a
// manual-focus frame. The calls are all zeros: the call itself restarts the count, not actual
// motion.
TEST(FocusAutomation, MovementWithinFiftyTicksKeepsTheCountFromRunningOut) {
    DriverSession session;
    for (int round = 0; round < 10; ++round) {
        session.move(0, 0, 0);
        for (int i = 0; i < 49; ++i) {
            session.tick();
        }
    }
    EXPECT_EQ(session.sent().size(), 1u); // the first auto-focus frame only
    session.tick();                       // 50th tick after the last call
    EXPECT_EQ(session.tick(), manualFocus);
    EXPECT_EQ(session.drain(), testing_support::Frames{});
}

TEST(FocusAutomation, FocusAndIrisDriveReArmTheCount) {
    for (const int code : {execFocusDrive, execIrisDrive}) {
        DriverSession session;
        session.move(0, 0, 0);
        for (int i = 0; i < 30; ++i) {
            session.tick();
        }
        // Without the re-arm, manual focus would leave on tick 51 after the move, well within the
        // 30 + 49 ticks run here.
        session.execute(code, 0); // a stop or reset still re-arms
        for (int i = 0; i < 49; ++i) {
            session.tick();
        }
        const auto lastBeforeCount = session.sent().back().bytes;
        EXPECT_NE(lastBeforeCount, manualFocus) << "code " << code;
        session.tick(); // 50th tick after the drive: manual focus queued
        EXPECT_EQ(session.tick(), manualFocus) << "code " << code;
    }
}

TEST(FocusAutomation, FocusDriveDoesNotTouchTheFocusMode) {
    DriverSession session;
    session.execute(execFocusDrive, 0);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 08 00 FF"}));
}

TEST(FocusAutomation, MovementReplacesAPendingManualFocusFrame) {
    DriverSession session;
    session.move(0, 0, 0);
    for (int i = 0; i < 50; ++i) { // the first tick sends auto focus, the 50th queues manual
        session.tick();
    }
    ASSERT_EQ(session.sent().size(), 1u);
    // The 50th tick already recorded the mode as manual, although its frame has not left. That is
    // why this call asks for auto focus again, and the new frame takes the waiting one's place.
    session.move(0, 0, 0); // auto focus replaces the pending manual-focus frame
    EXPECT_EQ(session.drain(), (testing_support::Frames{autoFocus}));
}

TEST(FocusAutomation, ManualFocusCodeDoesNotStopTheCount) {
    DriverSession session;
    session.move(0, 0, 0);
    session.tick();
    session.execute(execFocusManual);
    EXPECT_EQ(session.tick(), manualFocus);
    // Ticks 1 and 2 sent the two focus frames, so these 47 bring the count to 49. The next tick
    // queues manual focus a second time, even though the host has already chosen it.
    for (int i = 0; i < 47; ++i) {
        EXPECT_EQ(session.tick(), std::nullopt);
    }
    session.tick(); // 50th tick
    EXPECT_EQ(session.tick(), manualFocus);
}

TEST(FocusAutomation, AutoFocusCodeDuringACountIsStillReplacedByManual) {
    DriverSession session;
    session.move(0, 0, 0);
    for (int i = 0; i < 20; ++i) {
        session.tick();
    }
    session.execute(execFocusAuto);
    // The 20 ticks before the code and these 30 make 50, so the auto-focus code neither restarted
    // the count nor ended it.
    for (int i = 0; i < 30; ++i) {
        session.tick();
    }
    EXPECT_EQ(session.tick(), manualFocus);
}

TEST(FocusAutomation, AfterManualCodeMovementAsksForAutoFocusAgain) {
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    session.execute(execFocusManual);
    session.drain();
    session.move(0, 0, 0);
    EXPECT_EQ(session.drain(), (testing_support::Frames{autoFocus}));
}

TEST(FocusAutomation, AfterAutoCodeMovementQueuesNoFocusModeFrame) {
    DriverSession session;
    session.execute(execFocusAuto);
    session.drain();
    // A pan of 1 is already a movement: the speed byte is still 28, but the direction byte is 02
    // and not 03.
    session.move(1, 0, 0);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 06 01 28 28 02 03 FF"}));
}

TEST(FocusAutomation, PresetsAndTicksNeitherArmNorCancel) {
    DriverSession session;
    session.execute(execPresetStore, 1);
    session.execute(execPresetRecall, 1);
    for (int i = 0; i < 100; ++i) {
        session.tick();
    }
    // The store and the recall are separate entries in the queue, so neither replaces the other
    // and both are sent.
    EXPECT_EQ(session.sent().size(), 2u); // no manual-focus frame without a count
}

} // namespace
