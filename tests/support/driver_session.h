// One driver instance, driven through the public interface, with a write
// callback that records every frame and the tick it left on.
#ifndef KOVAX_TESTS_SUPPORT_DRIVER_SESSION_H
#define KOVAX_TESTS_SUPPORT_DRIVER_SESSION_H

#include <cstdint>
#include <functional>
#include <optional>

#include "kovax.h"
#include "support/frames.h"

namespace testing_support {

struct SentFrame {
    Bytes bytes;
    std::uintptr_t hostValue;
    int tick; // number of the tick call that sent it, from 1
};

class DriverSession {
public:
    explicit DriverSession(const char *parameterText = "<parameter name='address'>0</parameter>")
        : instance_(kovax_init(reinterpret_cast<std::uintptr_t>(this), 2, parameterText, &record, 5)) {}
    ~DriverSession() { kovax_release(instance_); }
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    DriverInstance *instance() const { return instance_; }

    std::int32_t move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
        return kovax_movePtz(instance_, pan, tilt, zoom);
    }
    std::int32_t execute(std::int32_t code, std::int32_t value = 0) {
        return kovax_execute(instance_, code, value);
    }

    // One timer tick; returns the frame it sent, if any.
    std::optional<Bytes> tick() {
        const std::size_t before = sent_.size();
        ++ticks_;
        inTick_ = true;
        kovax_execute(instance_, execTimerTick, 0);
        inTick_ = false;
        if (sent_.size() == before) {
            return std::nullopt;
        }
        return sent_.back().bytes;
    }

    // Ticks until the queue gives nothing, at most limit times; returns the frames sent.
    Frames drain(int limit = 64) {
        Frames frames;
        for (int i = 0; i < limit; ++i) {
            auto frame = tick();
            if (!frame) {
                break;
            }
            frames.push_back(*frame);
        }
        return frames;
    }

    const std::vector<SentFrame> &sent() const { return sent_; }
    int ticks() const { return ticks_; }
    int callsOutsideTicks() const { return callsOutsideTicks_; }
    int maxCallsInOneTick() const { return maxCallsInOneTick_; }

    // Runs inside the write callback, after the frame is recorded.
    std::function<void(DriverSession &)> onWrite;

private:
    static int KOVAX_CALL record(std::uintptr_t hostValue, const std::uint8_t *bytes, std::uint32_t count) {
        auto &self = *reinterpret_cast<DriverSession *>(hostValue);
        if (!self.inTick_) {
            ++self.callsOutsideTicks_;
        }
        if (!self.sent_.empty() && self.sent_.back().tick == self.ticks_) {
            ++self.callsThisTick_;
        } else {
            self.callsThisTick_ = 1;
        }
        if (self.callsThisTick_ > self.maxCallsInOneTick_) {
            self.maxCallsInOneTick_ = self.callsThisTick_;
        }
        self.sent_.push_back({Bytes{{bytes, bytes + count}}, hostValue, self.ticks_});
        if (self.onWrite) {
            self.onWrite(self);
        }
        return 0;
    }

    DriverInstance *instance_;
    std::vector<SentFrame> sent_;
    int ticks_ = 0;
    bool inTick_ = false;
    int callsThisTick_ = 0;
    int maxCallsInOneTick_ = 0;
    int callsOutsideTicks_ = 0;
};

} // namespace testing_support

#endif
