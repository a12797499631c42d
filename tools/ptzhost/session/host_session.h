// One driver instance and the camera behind it, driven the way a host
// application does: calls go to the driver, the timer tick goes out at the
// clock's pace, and each frame the driver writes is put on the link (the
// simulated camera, a serial line, a network transport) and reported with
// the camera's replies.
#ifndef PTZHOST_SESSION_HOST_SESSION_H
#define PTZHOST_SESSION_HOST_SESSION_H

#include <cstdint>
#include <optional>
#include <string>

#include "camsim/reply_decoder.h"
#include "driver/capabilities.h"
#include "driver/driver_loader.h"
#include "link/link.h"
#include "report/output.h"
#include "session/tick_clock.h"

namespace ptzhost {

class HostSession {
public:
    // link is open and outlives the session.
    HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock, Output &output,
                Link &link) noexcept;
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;
    ~HostSession();

    // kovax_init with the parameter text (nullptr when absent).
    bool create(const std::optional<std::string> &parameters);

    // The host's commands; each reports its call. line is the script line.
    std::int32_t move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, int line,
                      const std::string &command);
    std::int32_t execute(std::int32_t code, std::int32_t value, int line, const std::string &command);

    // Reads the camera's replies until the given moment (real clock), or
    // until the frame on the link is answered (virtual clock).
    void service(TickClock::Clock::time_point until);
    // The next timer tick: kovax_execute(instance, execTimerTick, 0).
    void runTick();
    // service() up to the next tick's moment, then the tick.
    void advance();
    TickClock::Clock::time_point nextTickDue() const noexcept;

    // True once nothing is queued any more and the focus countdown, if one
    // was started, has run out and its frame has left.
    bool settled() const noexcept;
    // True when the last tick found nothing to send.
    bool idle() const noexcept { return tick_ > 0 && !lastTickSent_; }
    // Waits for the last frame's replies, then releases the instance and
    // reports the end.
    void finish();

    std::uint64_t ticks() const noexcept { return tick_; }
    std::uint64_t frames() const noexcept { return frames_; }
    const FrameRecord &lastFrame() const noexcept { return last_; }
    const std::string &deviceError() const noexcept { return deviceError_; }
    std::int32_t intervalMs() const noexcept { return clock_.intervalMs(); }

private:
    static int KOVAX_CALL onWrite(uintptr_t hostValue, const uint8_t *bytes, uint32_t count);
    void transmit(const std::uint8_t *bytes, std::uint32_t count);
    void readLink(std::int64_t timeoutMs);
    // Reads until the frame on the line is answered, for a bounded time.
    void awaitAnswer();
    void takeReply(const camsim::ReplyStream::Message &message);
    void closeFrame();
    void reportCall(const std::string &function, std::vector<std::int64_t> args, std::int32_t result,
                    int line, const std::string &command);

    const DriverApi &api_;
    TickClock &clock_;
    Output &output_;
    Link &link_;
    camsim::ReplyStream replies_;
    DriverInstance *instance_ = nullptr;
    std::uint64_t focusTimeoutTicks_;
    std::uint64_t tick_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t ticksSinceArmed_ = 0;
    bool armed_ = false;            // a focus countdown was started
    bool lastTickSent_ = false;     // the last tick wrote a frame
    bool awaiting_ = false;         // pending_ waits for its replies
    FrameRecord pending_;
    FrameRecord last_;
    std::string deviceError_;
};

} // namespace ptzhost

#endif
