// The command queue and the timer tick: one frame per tick, lowest slot first,
// newer frames of a kind replacing pending ones.
#include <array>

#include <gtest/gtest.h>

#include "driver/driver_instance.h"
#include "kovax.h"
#include "support/driver_session.h"
#include "transport/command_queue.h"
#include "transport/slot_scan.h"

namespace {

using testing_support::Bytes;
using testing_support::DriverSession;
using testing_support::hex;
using testing_support::hexFrames;

// What one tick does to the queue alone: the lowest-numbered pending frame,
// if there is one, goes to the callback.
void sendNextCommand(kovax::CommandSlots &slots, WriteCallback writeCallback, std::uintptr_t hostValue) {
    // firstPendingSlot returns slotCount when no slot is pending, so this test keeps sendSlot's
    // precondition, a slot below slotCount with a frame in it.
    const std::size_t slot = kovax::firstPendingSlot(slots);
    if (slot != kovax::slotCount) {
        kovax::sendSlot(slots, slot, writeCallback, hostValue);
    }
}

// A tick with nothing queued is an ordinary success, not an error, and the host sees no call with
// a zero count.
TEST(TimerTick, EmptyQueueMakesNoCallAndReturnsOk) {
    DriverSession session;
    EXPECT_EQ(session.execute(execTimerTick), resultOk);
    EXPECT_TRUE(session.sent().empty());
}

// Both recalls go to slot 19, so the second overwrites the first before any tick has run: one
// frame comes out, carrying preset 4.
TEST(TimerTick, NewerFrameOfAKindReplacesThePendingOne) {
    DriverSession session;
    session.execute(execPresetRecall, 1);
    session.execute(execPresetRecall, 4);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 3F 02 04 FF"}));
}

// Queued as 19, focus mode, 12, 17, the frames leave as focus mode, 12, 17, 19. Zoom 40 is half of
// full scale and rounds up from 3.5 to level 4, which appears as 23 in the second frame.
TEST(TimerTick, SendsOneFramePerTickLowestSlotFirst) {
    DriverSession session;
    session.execute(execPresetRecall, 3); // slot 19
    session.execute(execFocusAuto);        // focus-mode slot
    session.move(0, 0, 40);                // zoom, slot 12
    session.execute(execPresetStore, 5);   // slot 17
    EXPECT_EQ(session.tick(), hex("81 01 04 38 02 FF"));
    EXPECT_EQ(session.tick(), hex("81 01 04 07 23 FF"));
    EXPECT_EQ(session.tick(), hex("81 01 04 3F 01 05 FF"));
    EXPECT_EQ(session.tick(), hex("81 01 04 3F 02 03 FF"));
    // Four frames took four ticks, so the fifth finds every slot empty.
    EXPECT_EQ(session.tick(), std::nullopt);
    EXPECT_EQ(session.maxCallsInOneTick(), 1);
    EXPECT_EQ(session.callsOutsideTicks(), 0);
}

// The drive is queued first yet sent second, because order depends on the slot number and not on
// arrival. A change to the slot numbering would break this.
TEST(TimerTick, FocusModeLeavesBeforeFocusDriveWhicheverCameFirst) {
    DriverSession session;
    session.execute(execFocusDrive, 1000);
    session.execute(execFocusManual);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 38 03 FF", "81 01 04 08 36 FF"}));
}

TEST(TimerTick, RefilledLowerSlotHoldsBackHigherSlots) {
    DriverSession session;
    session.execute(execFocusAuto);
    // Empties the focus-mode frame out of the queue first; its slot is lower, so it would
    // otherwise take the first tick of the loop.
    session.drain();
    session.move(0, 0, 80); // zoom waits in slot 12
    for (int i = 0; i < 20; ++i) {
        // Each pass refills the pan and tilt slot, which lies below 12, so that frame wins every
        // tick. Pan 3000 falls in the band 2532 to 3125 and gives A6; tilt 0 gives 28 with
        // direction 03.
        session.move(3000, 0, 80);
        EXPECT_EQ(session.tick(), hex("81 01 06 01 A6 28 02 03 FF")) << "tick " << i;
    }
    // With no further moves the zoom frame finally goes out. It was held back for twenty ticks but
    // not lost; 80 is full scale, level 7, sent as 26.
    EXPECT_EQ(session.tick(), hex("81 01 04 07 26 FF"));
}

TEST(TimerTick, CallbackGetsExactlyTheQueuedCount) {
    DriverSession session;
    session.move(-1, 0, 0);
    session.execute(execPresetStore, 1);
    session.drain();
    // ASSERT rather than EXPECT, since the lines below index three entries and a shorter list
    // would be read past its end.
    ASSERT_EQ(session.sent().size(), 3u);
    // The lengths 6, 9 and 7 differ, so a fixed count or the slot's capacity passed to the
    // callback would fail here.
    EXPECT_EQ(session.sent()[0].bytes.data.size(), 6u);
    EXPECT_EQ(session.sent()[1].bytes.data.size(), 9u);
    EXPECT_EQ(session.sent()[2].bytes.data.size(), 7u);
}

TEST(Release, PendingFramesAreDroppedUnsent) {
    int calls = 0;
    // A lambda without captures converts to the plain function pointer the driver takes, so the
    // counter has to travel through hostValue as an address.
    WriteCallback count = [](std::uintptr_t hostValue, const std::uint8_t *, std::uint32_t) -> int {
        ++*reinterpret_cast<int *>(hostValue);
        return 0;
    };
    DriverInstance *instance = kovax_init(reinterpret_cast<std::uintptr_t>(&calls), 0, nullptr, count, 0);
    ASSERT_NE(instance, nullptr);
    // Neither this call nor the recall below writes anything by itself; both only fill slots, and
    // without a tick the callback must stay at zero calls, through the release too.
    kovax_movePtz(instance, 1, 1, 1);
    kovax_execute(instance, execPresetRecall, 2);
    kovax_release(instance);
    EXPECT_EQ(calls, 0);
}

// A command queued from inside the callback, into the slot being sent, is
// kept for the next tick, and does not change the bytes being handed over.
TEST(TimerTick, CommandQueuedFromInsideTheCallbackIsKept) {
    DriverSession session;
    // Without this flag each send would queue another recall and the queue would never run empty.
    bool queued = false;
    session.onWrite = [&](DriverSession &s) {
        if (!queued) {
            queued = true;
            s.execute(execPresetRecall, 5); // same slot as the frame being sent
        }
    };
    // Preset 2 is being sent when preset 5 enters slot 19. Clearing the slot after the callback
    // instead of before would lose the second frame; sending straight from the slot could change
    // the first.
    session.execute(execPresetRecall, 2);
    EXPECT_EQ(session.drain(), hexFrames({"81 01 04 3F 02 02 FF", "81 01 04 3F 02 05 FF"}));
}

TEST(TimerTick, BytesHandedOverAreACopy) {
    std::array<std::uint8_t, 9> afterQueueing{};
    struct Host {
        DriverInstance *instance = nullptr;
        std::array<std::uint8_t, 9> *afterQueueing = nullptr;
    } host;
    host.afterQueueing = &afterQueueing;
    WriteCallback write = [](std::uintptr_t hostValue, const std::uint8_t *bytes, std::uint32_t count) -> int {
        auto &h = *reinterpret_cast<Host *>(hostValue);
        // These speeds encode as FE and 9D, unlike the A6 and 28 expected below, so a buffer
        // shared with the slot would show up in the comparison.
        kovax_movePtz(h.instance, -8000, -4984, 0); // refills the slot being sent
        // The copy must come after the move above; taken before it, it would hold the right bytes
        // even if the driver passed a pointer into the slot.
        std::copy_n(bytes, count, h.afterQueueing->begin());
        return 0;
    };
    // The callback reads host.instance, so it has to be set before the first tick.
    host.instance = kovax_init(reinterpret_cast<std::uintptr_t>(&host), 0,
                               "<parameter name='address'>0</parameter>", write, 0);
    ASSERT_NE(host.instance, nullptr);
    kovax_execute(host.instance, execFocusAuto, 0);
    // This tick sends the focus frame, and the callback already queues the -8000 move. The move to
    // 3000 below replaces that one in the same slot, so the second tick hands over A6 28.
    kovax_execute(host.instance, execTimerTick, 0);
    kovax_movePtz(host.instance, 3000, 0, 0);
    kovax_execute(host.instance, execTimerTick, 0);
    EXPECT_EQ((Bytes{{afterQueueing.begin(), afterQueueing.end()}}), hex("81 01 06 01 A6 28 02 03 FF"));
    kovax_release(host.instance);
}

TEST(TimerTick, CallbackResultIsIgnoredAndNothingIsRetried) {
    struct Host {
        int calls = 0;
    } host;
    WriteCallback failing = [](std::uintptr_t hostValue, const std::uint8_t *, std::uint32_t) -> int {
        ++reinterpret_cast<Host *>(hostValue)->calls;
        return -1;
    };
    DriverInstance *instance = kovax_init(reinterpret_cast<std::uintptr_t>(&host), 0, nullptr, failing, 0);
    ASSERT_NE(instance, nullptr);
    kovax_execute(instance, execPresetStore, 1);
    // The callback returns -1, yet the tick reports resultOk and the slot is already empty, so the
    // second tick makes no call and the count stays at 1.
    EXPECT_EQ(kovax_execute(instance, execTimerTick, 0), resultOk);
    EXPECT_EQ(kovax_execute(instance, execTimerTick, 0), resultOk);
    EXPECT_EQ(host.calls, 1);
    kovax_release(instance);
}

TEST(QueueCommand, SlotOutOfRangeOrOversizeCountChangesNothing) {
    kovax::CommandSlots slots{};
    std::uint8_t bytes[kovax::slotCapacity + 1] = {0x81, 0x01, 0xFF};
    // The one byte beyond a slot's capacity is nonzero, so an oversize frame copied anyway would
    // leave a trace in the storage checked below.
    bytes[kovax::slotCapacity] = 0xEE;
    // Slots run from 0 to 21: 22 is the first one out of range and 255 the largest 8-bit value.
    // The next two calls use valid slots at both ends with a count one too high.
    kovax::queueCommand(slots, 22, bytes, 3);
    kovax::queueCommand(slots, 255, bytes, 3);
    kovax::queueCommand(slots, 0, bytes, kovax::slotCapacity + 1);
    kovax::queueCommand(slots, 21, bytes, kovax::slotCapacity + 1);
    for (std::uint16_t length : slots.lengths) {
        EXPECT_EQ(length, 0);
    }
    for (const auto &frame : slots.frames) {
        for (std::uint8_t b : frame) {
            EXPECT_EQ(b, 0);
        }
    }
    // Slot 21 refused the oversize frame above and must still accept a good one, so a refusal
    // leaves the slot usable.
    kovax::queueCommand(slots, 21, bytes, 3);
    EXPECT_EQ(slots.lengths[21], 3);
    kovax::queueCommand(slots, 20, bytes, kovax::slotCapacity); // a full slot is allowed
    EXPECT_EQ(slots.lengths[20], kovax::slotCapacity);
}

// A frame longer than the 16 bytes that the tick copies by default still
// reaches the callback whole.
TEST(QueueCommand, FullSlotIsSentWhole) {
    kovax::CommandSlots slots{};
    std::uint8_t bytes[kovax::slotCapacity];
    for (std::size_t i = 0; i < kovax::slotCapacity; ++i) {
        // Counting from 1 makes a missing, zeroed or shifted byte visible in the comparison.
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    kovax::queueCommand(slots, 3, bytes, kovax::slotCapacity);
    Bytes sent;
    WriteCallback write = [](std::uintptr_t hostValue, const std::uint8_t *data, std::uint32_t count) -> int {
        reinterpret_cast<Bytes *>(hostValue)->data.assign(data, data + count);
        return 0;
    };
    sendNextCommand(slots, write, reinterpret_cast<std::uintptr_t>(&sent));
    EXPECT_EQ(sent, (Bytes{{bytes, bytes + kovax::slotCapacity}}));
    // A length of zero is what marks a slot as empty, so the frame cannot be sent twice.
    EXPECT_EQ(slots.lengths[3], 0);
}

TEST(QueueCommand, AnySlotBelowTwentyTwoIsSentInSlotOrder) {
    kovax::CommandSlots slots{};
    for (std::uint8_t slot = 0; slot < kovax::slotCount; ++slot) {
        const std::uint8_t bytes[] = {slot, 0xFF};
        // The frame tagged 0 goes to slot 21 and the one tagged 21 to slot 0, so the queueing
        // order is the exact reverse of the sending order.
        kovax::queueCommand(slots, static_cast<std::uint8_t>(kovax::slotCount - 1 - slot), bytes, 2);
    }
    std::vector<std::uint8_t> order;
    WriteCallback write = [](std::uintptr_t hostValue, const std::uint8_t *bytes, std::uint32_t) -> int {
        reinterpret_cast<std::vector<std::uint8_t> *>(hostValue)->push_back(bytes[0]);
        return 0;
    };
    // Two calls more than there are frames: the extra ones find nothing pending and must not add
    // to order.
    for (std::size_t i = 0; i < kovax::slotCount + 2; ++i) {
        sendNextCommand(slots, write, reinterpret_cast<std::uintptr_t>(&order));
    }
    ASSERT_EQ(order.size(), kovax::slotCount);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], kovax::slotCount - 1 - i);
    }
}

// What the tick relies on, checked in debug builds: a slot in range, and a
// pending frame there whose length fits the slot.
TEST(SendSlotDeathTest, PreconditionsAreAssertedInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out (NDEBUG)";
#else
    WriteCallback write = [](std::uintptr_t, const std::uint8_t *, std::uint32_t) -> int { return 0; };
    kovax::CommandSlots slots{};
    // EXPECT_DEATH runs the call in a child process and matches the text against its error output,
    // so the strings must stay part of the assertion's expression.
    EXPECT_DEATH(kovax::sendSlot(slots, kovax::slotCount, write, 0), "slot < slotCount");
    EXPECT_DEATH(kovax::sendSlot(slots, 2, write, 0), "count");
    // Written directly because queueCommand refuses such a count and could never produce this
    // state.
    slots.lengths[2] = kovax::slotCapacity + 1;
    EXPECT_DEATH(kovax::sendSlot(slots, 2, write, 0), "count");
#endif
}

} // namespace
