// What a host may do from inside its write callback: queue commands, tick
// again, or release the instance. Under the sanitize preset a tick that
// touched the instance after a release inside the callback is reported by
// AddressSanitizer, and one that never freed it by LeakSanitizer.
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "kovax.h"
#include "support/frames.h"

namespace {

using testing_support::Bytes;
using testing_support::Frames;
using testing_support::hexFrames;

// A host whose callback records each frame, then runs the action given for
// that frame's number (from 0), if any.
struct Host {
    DriverInstance *instance = nullptr;
    Frames frames;
    std::function<void(Host &, std::size_t frame)> onFrame;

    Host() {
        instance = kovax_init(reinterpret_cast<std::uintptr_t>(this), 0,
                              "<parameter name='address'>0</parameter>", &write, 0);
    }

    std::int32_t tick() const { return kovax_execute(instance, execTimerTick, 0); }

    static int KOVAX_CALL write(std::uintptr_t hostValue, const std::uint8_t *bytes, std::uint32_t count) {
        Host &host = *reinterpret_cast<Host *>(hostValue);
        host.frames.push_back(Bytes{{bytes, bytes + count}});
        if (host.onFrame) {
            host.onFrame(host, host.frames.size() - 1);
        }
        return 0;
    }
};

TEST(Callback, ReleaseInsideTheCallbackEndsTheTick) {
    Host host;
    ASSERT_NE(host.instance, nullptr);
    kovax_movePtz(host.instance, 3000, 0, 0); // auto focus and pan/tilt queued, countdown armed
    host.onFrame = [](Host &h, std::size_t) { kovax_release(h.instance); };
    EXPECT_EQ(host.tick(), resultOk);
    EXPECT_EQ(host.frames, hexFrames({"81 01 04 38 02 FF"}));
}

TEST(Callback, NestedTickSendsTheNextFrameAndCountsAsATick) {
    Host host;
    ASSERT_NE(host.instance, nullptr);
    kovax_movePtz(host.instance, 3000, 0, 0);
    host.onFrame = [](Host &h, std::size_t frame) {
        if (frame == 0) {
            EXPECT_EQ(h.tick(), resultOk);
        }
    };
    host.tick(); // the auto-focus frame, and inside its callback the pan/tilt frame
    EXPECT_EQ(host.frames, hexFrames({"81 01 04 38 02 FF", "81 01 06 01 A6 28 02 03 FF"}));

    // Both ticks counted 200 ms: the 50th tick since the movement is the 48th from here.
    for (int i = 0; i < 48; ++i) {
        host.tick();
    }
    EXPECT_EQ(host.frames.size(), 2u);
    host.tick();
    EXPECT_EQ(host.frames.back(), hexFrames({"81 01 04 38 03 FF"})[0]);
    EXPECT_EQ(host.frames.size(), 3u);
    kovax_release(host.instance);
}

TEST(Callback, ReleaseInsideANestedTickFreesOnceTheOuterCallbackReturns) {
    Host host;
    ASSERT_NE(host.instance, nullptr);
    kovax_movePtz(host.instance, 3000, 0, 0);
    kovax_execute(host.instance, execPresetRecall, 2);
    host.onFrame = [](Host &h, std::size_t frame) {
        if (frame == 0) {
            h.tick(); // nested: sends the pan/tilt frame
        } else {
            kovax_release(h.instance);
        }
    };
    EXPECT_EQ(host.tick(), resultOk);
    EXPECT_EQ(host.frames, hexFrames({"81 01 04 38 02 FF", "81 01 06 01 A6 28 02 03 FF"}));
}

TEST(Callback, CommandQueuedInsideTheCallbackLeavesOnALaterTick) {
    Host host;
    ASSERT_NE(host.instance, nullptr);
    kovax_execute(host.instance, execPresetStore, 1);
    host.onFrame = [](Host &h, std::size_t frame) {
        if (frame == 0) {
            kovax_execute(h.instance, execFocusDrive, 1000);
            kovax_execute(h.instance, execPresetStore, 4); // the slot being sent
        } else if (frame == 2) {
            kovax_release(h.instance);
        }
    };
    host.tick();
    EXPECT_EQ(host.frames, hexFrames({"81 01 04 3F 01 01 FF"}));
    host.tick();
    host.tick(); // its callback releases
    EXPECT_EQ(host.frames, hexFrames({"81 01 04 3F 01 01 FF", "81 01 04 08 36 FF", "81 01 04 3F 01 04 FF"}));
}

} // namespace
