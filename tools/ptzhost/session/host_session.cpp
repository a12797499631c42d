/*
 * Passes host calls and timer ticks to one driver instance, and sends the frames the driver writes
 * back through onWrite() to the link. At most one frame is open at a time, in pending_: replies
 * read from the link are added to it until one ends the exchange, and it is then reported as a
 * whole. A new frame or the next tick closes it earlier, and later replies are reported on their
 * own. create() must succeed before any call or tick, since these hand instance_ to the driver.
 * After that service() and runTick() alternate, as in advance(), and finish() comes last.
 */
#include "session/host_session.h"

#include <array>
#include <chrono>
#include <thread>

#include "camsim/command_decoder.h"
#include "camsim/state_text.h"

namespace ptzhost {
namespace {

// The driver switches to manual focus this long after the last movement,
// focus drive or iris drive command.
constexpr std::int64_t focusTimeoutMs = 10000;
// On the virtual clock a frame on a real line still gets this long for its
// completion or error before the next tick goes out.
constexpr std::int64_t virtualReplyWaitMs = 300;
// Frames longer than this are cut in the report.
constexpr std::uint32_t longestReported = 64;

ReplyRecord replyRecord(std::span<const std::uint8_t> bytes) {
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            camsim::describeReply(camsim::decodeReply(bytes))};
}

bool exchangeEnded(const FrameRecord &frame) {
    for (const ReplyRecord &reply : frame.replies) {
        if (camsim::endsExchange(camsim::decodeReply(reply.bytes))) {
            return true;
        }
    }
    return false;
}

} // namespace

// The focus timeout is rounded up to whole ticks: at 30 ms a tick, (10000 + 29) / 30 gives 334,
// and at 40 ms exactly 250. The interval must not be 0.
HostSession::HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock,
                         Output &output, Link &link) noexcept
    : api_(api), clock_(clock), output_(output), link_(link),
      focusTimeoutTicks_(static_cast<std::uint64_t>(
          (focusTimeoutMs + caps.timerIntervalMs - 1) / caps.timerIntervalMs)) {}

HostSession::~HostSession() {
    if (instance_ != nullptr) {
        api_.release(instance_);
    }
}

bool HostSession::create(const std::optional<std::string> &parameters) {
    // The driver gets this object's address and hands it back to onWrite(), so the session must
    // stay where it is while the instance lives.
    instance_ = api_.init(reinterpret_cast<uintptr_t>(this), 0,
                          parameters ? parameters->c_str() : nullptr, &HostSession::onWrite, 0);
    return instance_ != nullptr;
}

void HostSession::reportCall(const std::string &function, std::vector<std::int64_t> args,
                             std::int32_t result, int line, const std::string &command) {
    output_.call({clock_.nowMs(), line, command, function, std::move(args), result});
}

std::int32_t HostSession::move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, int line,
                               const std::string &command) {
    const std::int32_t result = api_.movePtz(instance_, pan, tilt, zoom);
    armed_ = true;
    ticksSinceArmed_ = 0;
    reportCall("kovax_movePtz", {pan, tilt, zoom}, result, line, command);
    return result;
}

std::int32_t HostSession::execute(std::int32_t code, std::int32_t value, int line,
                                  const std::string &command) {
    const std::int32_t result = api_.execute(instance_, code, value);
    // A drive the driver refused leaves a running countdown as it was.
    if ((code == execFocusDrive || code == execIrisDrive) && result == resultOk) {
        armed_ = true;
        ticksSinceArmed_ = 0;
    }
    reportCall("kovax_execute", {code, value}, result, line, command);
    return result;
}

// Returns 0 even when sending failed; the failure shows in the frame's note and in deviceError().
int KOVAX_CALL HostSession::onWrite(uintptr_t hostValue, const uint8_t *bytes, uint32_t count) {
    auto *session = reinterpret_cast<HostSession *>(hostValue);
    try {
        session->transmit(bytes, count);
    } catch (...) {
        // Nothing may unwind into the driver; the frame is simply not reported.
    }
    return 0;
}

void HostSession::transmit(const std::uint8_t *bytes, std::uint32_t count) {
    if (awaiting_) {
        closeFrame(); // a frame written outside the tick, e.g. "exec 256 0"
    }
    lastTickSent_ = true;
    ++frames_;
    // Only the record is cut, and its meaning is decoded from the cut bytes; the link gets the
    // whole frame. A frame of 80 bytes is recorded with 64 and a note giving 80.
    const std::uint32_t kept = count < longestReported ? count : longestReported;
    pending_ = {};
    pending_.timeMs = clock_.nowMs();
    pending_.tick = tick_;
    pending_.bytes.assign(bytes, bytes + kept);
    pending_.meaning = camsim::describeCommand(camsim::decodeCommand(pending_.bytes));
    if (kept < count) {
        pending_.note = "frame of " + std::to_string(count) + " bytes, first 64 shown";
    }
    awaiting_ = true;
    std::string error;
    if (!link_.send({bytes, count}, error)) {
        pending_.note = error;
        deviceError_ = error;
        closeFrame();
        return;
    }
    // Replies already there (the simulated camera answers at once) stay
    // with their frame.
    readLink(0);
}

// Does nothing without an open frame, so callers needn't check. A note already set, such as a send
// error, is kept; otherwise a missing reply or completion is noted.
void HostSession::closeFrame() {
    if (!awaiting_) {
        return;
    }
    awaiting_ = false;
    if (pending_.replies.empty() && pending_.note.empty()) {
        pending_.note = "no reply";
    } else if (pending_.note.empty() && !exchangeEnded(pending_)) {
        pending_.note = "no completion yet";
    }
    output_.frame(pending_);
    last_ = std::move(pending_);
    pending_ = {};
}

void HostSession::takeReply(const camsim::ReplyStream::Message &message) {
    ReplyRecord reply = replyRecord(message.view());
    // No frame is open, so the reply came late or unasked and is reported by itself.
    if (!awaiting_) {
        output_.reply(clock_.nowMs(), reply);
        return;
    }
    pending_.replies.push_back(std::move(reply));
    if (exchangeEnded(pending_)) {
        closeFrame();
    }
}

void HostSession::readLink(std::int64_t timeoutMs) {
    std::vector<std::uint8_t> received;
    std::string error;
    if (!link_.receive(timeoutMs, received, error)) {
        deviceError_ = error;
        return;
    }
    // replies_ keeps a partial message between reads, so a reply may arrive in pieces. One read
    // may also hold several: if the first closes the frame, the rest are reported alone.
    for (const std::uint8_t byte : received) {
        if (auto message = replies_.push(byte)) {
            takeReply(*message);
        }
    }
}

// Measures real time even when the session's clock is virtual, because a real link needs it to
// answer. A device error ends the wait early.
void HostSession::awaitAnswer() {
    const auto giveUp = TickClock::Clock::now() + std::chrono::milliseconds(virtualReplyWaitMs);
    while (awaiting_ && deviceError_.empty() && TickClock::Clock::now() < giveUp) {
        readLink(TickClock::msUntil(giveUp));
    }
}

void HostSession::service(TickClock::Clock::time_point until) {
    if (clock_.isVirtual()) {
        awaitAnswer();
        if (deviceError_.empty()) {
            readLink(0);
        }
        closeFrame();
        return;
    }
    // Reads at least once, even when the moment has passed. The frame stays open here, and
    // runTick() closes it.
    do {
        readLink(TickClock::msUntil(until));
    } while (deviceError_.empty() && TickClock::Clock::now() < until);
}

TickClock::Clock::time_point HostSession::nextTickDue() const noexcept {
    return clock_.deadline(tick_ + 1);
}

void HostSession::runTick() {
    // Closed before the tick is counted and the clock moves on, so its replies are reported ahead
    // of the new tick.
    closeFrame();
    ++tick_;
    ++ticksSinceArmed_;
    clock_.advanceTo(tick_);
    // Cleared before the call, because transmit() sets it when the driver writes during the tick.
    lastTickSent_ = false;
    api_.execute(instance_, execTimerTick, 0);
}

void HostSession::advance() {
    service(nextTickDue());
    runTick();
}

bool HostSession::settled() const noexcept {
    if (lastTickSent_ || tick_ == 0) {
        return false;
    }
    // The count must pass the timeout, not just reach it: with 334 ticks, the 335th after arming
    // is the first that can settle, and only if it sent nothing.
    return !armed_ || ticksSinceArmed_ > focusTimeoutTicks_;
}

void HostSession::finish() {
    awaitAnswer();
    closeFrame();
    if (instance_ != nullptr) {
        api_.release(instance_);
        // Keeps the destructor from releasing the instance a second time.
        instance_ = nullptr;
    }
    output_.end({clock_.nowMs(), tick_, frames_});
}

} // namespace ptzhost
