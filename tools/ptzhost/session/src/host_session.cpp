// One driver instance and the camera behind it: the calls, the frames the
// driver writes, the ticks, and the way out. What comes back from the
// camera is read in host_session_replies.cpp.
#include "session/host_session.h"

#include <algorithm>
#include <chrono>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

// The driver switches to manual focus this long after the last movement,
// focus drive or iris drive command.
constexpr std::int64_t focusTimeoutMs = 10000;
// Frames longer than this are cut in the report.
constexpr std::uint32_t longestReported = 64;
// On the way out after a stop request, the stop frames get this long to
// leave and be answered.
constexpr std::int64_t stopBudgetMs = 2000;

} // namespace

HostSession::HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock,
                         Output &output, Link &link, const SessionSettings &settings) noexcept
    : api_(api), clock_(clock), output_(output), link_(link), settings_(settings),
      matcher_(settings.replyTimeoutMs, settings.recallTimeoutMs),
      focusTimeoutTicks_(static_cast<std::uint64_t>(
          (focusTimeoutMs + caps.timerIntervalMs - 1) / caps.timerIntervalMs)),
      address_(settings.cameraAddress) {}

HostSession::~HostSession() {
    if (instance_ != nullptr) {
        api_.release(instance_);
    }
}

bool HostSession::create(const std::optional<std::string> &parameters) {
    instance_ = api_.init(reinterpret_cast<uintptr_t>(this), 0,
                          parameters ? parameters->c_str() : nullptr, &HostSession::onWrite, 0);
    return instance_ != nullptr;
}

bool HostSession::mustStop() const noexcept {
    return (settings_.stopRequested != nullptr && settings_.stopRequested()) || output_.failed();
}

std::int64_t HostSession::replyNowMs() const noexcept {
    return settings_.realTimeReplies ? clock_.realMs() : clock_.nowMs();
}

void HostSession::reportCall(const std::string &function, std::vector<std::int64_t> args,
                             std::int32_t result, int line, const std::string &command) {
    flushHeld();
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
    if ((code == execFocusDrive || code == execIrisDrive) && result == resultOk) {
        armed_ = true;
        ticksSinceArmed_ = 0;
    }
    if (code == execFocusDrive && result == resultOk) {
        focusDriving_ = value != 0;
    }
    reportCall("kovax_execute", {code, value}, result, line, command);
    return result;
}

int KOVAX_CALL HostSession::onWrite(uintptr_t hostValue, const uint8_t *bytes, uint32_t count) {
    auto *session = reinterpret_cast<HostSession *>(hostValue);
    try {
        session->transmit(bytes, count);
    } catch (...) {
        // Nothing may unwind into the driver; the frame is simply not reported.
    }
    return 0;
}

void HostSession::sendRaw(std::span<const std::uint8_t> frame, int line, const std::string &command) {
    const visca::Decoded d = visca::decode(frame);
    bool awaited = visca::faultIsAnswered(d);
    if (d.fault == visca::FrameFault::none) {
        const visca::ReplyShape shape = visca::replyShape(*d.row);
        awaited = shape != visca::ReplyShape::broadcastEcho;
    }
    // Only so many broadcasts wait for their echo: a chain that never
    // passes them back must not make the list grow.
    constexpr std::size_t mostEchoes = 8;
    if (d.address == 8 && echoes_.size() < mostEchoes) {
        echoes_.push_back({tick_, {frame.begin(), frame.end()}});
    }
    const std::string where = line > 0 ? "line " + std::to_string(line) : line == 0 ? "the keyboard" : "the host";
    transmit(frame.data(), static_cast<std::uint32_t>(frame.size()), awaited, "from " + where + ": " + command);
    if (held_ && clock_.isVirtual() && settings_.realTimeReplies) {
        awaitLastFrame(); // the virtual clock waits for a real camera, as in a tick
        flushHeld();
    }
}

void HostSession::transmit(const std::uint8_t *bytes, std::uint32_t count, bool awaited,
                           const std::string &origin) {
    flushHeld(); // a frame written outside the tick, e.g. "exec 256 0"
    lastTickSent_ = true;
    const std::span<const std::uint8_t> frame(bytes, count);
    const std::uint32_t kept = count < longestReported ? count : longestReported;
    FrameRecord record;
    record.timeMs = clock_.nowMs();
    record.tick = tick_;
    record.bytes.assign(bytes, bytes + kept);
    const visca::Decoded decoded = visca::decode(frame);
    record.meaning = visca::describe(decoded);
    record.note = origin;
    if (kept < count) {
        record.note = "frame of " + std::to_string(count) + " bytes, first 64 shown";
    }
    if (origin.empty() && decoded.address >= 1 && decoded.address <= visca::highestAddress) {
        address_ = decoded.address;
    }
    lastRecall_ = decoded.fault == visca::FrameFault::none && decoded.row->op == visca::Op::memoryRecall;
    std::string error;
    const bool sent = link_.send(frame, error);
    if (sent) {
        ++framesSent_;
        lastId_ = awaited ? matcher_.sent(tick_, record.bytes, lastRecall_, replyNowMs()) : 0;
    } else {
        record.note = error;
        deviceError_ = error;
        lastId_ = 0;
    }
    last_ = record;
    held_ = std::move(record);
    if (!sent) {
        flushHeld();
        return;
    }
    // Replies already there (the simulated camera answers at once) stay
    // with their frame. On the virtual clock a real line's frame waits in
    // runTick() for its answer before it is reported; otherwise a frame is
    // reported as it leaves.
    readLink(0);
    if (!clock_.isVirtual() || !settings_.realTimeReplies) {
        flushHeld();
    }
}

void HostSession::awaitLastFrame() {
    while (deviceError_.empty() && !mustStop() && matcher_.waiting(lastId_, lastRecall_)) {
        const auto due = matcher_.nextDeadline();
        const std::int64_t wait = due ? std::max<std::int64_t>(*due - replyNowMs(), 0) : 0;
        readLink(std::min(wait, stopCheckMs)); // short reads, so that a stop is seen
    }
}

void HostSession::service(TickClock::Clock::time_point until) {
    if (clock_.isVirtual()) {
        if (deviceError_.empty()) {
            readLink(0);
        }
        flushHeld();
        return;
    }
    do {
        readLink(readWaitMs(until));
    } while (deviceError_.empty() && !mustStop() && TickClock::Clock::now() < until);
}

TickClock::Clock::time_point HostSession::nextTickDue() const noexcept {
    return clock_.deadline(tick_ + 1);
}

void HostSession::runTick() {
    flushHeld();
    std::uint64_t skipped = 0;
    if (!clock_.isVirtual()) {
        const auto late = TickClock::Clock::now() - nextTickDue();
        const auto interval = std::chrono::milliseconds(clock_.intervalMs());
        if (late > interval) {
            skipped = static_cast<std::uint64_t>(late / interval);
        }
    }
    ++tick_;
    ++ticksSinceArmed_;
    clock_.advanceTo(tick_);
    if (skipped > 0) {
        output_.skipped({clock_.nowMs(), skipped});
        clock_.restartAt(tick_);
    }
    lastTickSent_ = false;
    api_.execute(instance_, execTimerTick, 0);
    if (lastTickSent_ && clock_.isVirtual() && settings_.realTimeReplies) {
        awaitLastFrame(); // the virtual clock waits for a real camera
    }
    flushHeld();
    output_.tick({clock_.nowMs(), tick_});
}

void HostSession::advance() {
    service(nextTickDue());
    if (!mustStop()) { // a stop request: the tick is the stop's, on its grid
        runTick();
    }
}

bool HostSession::settled() const noexcept {
    if (lastTickSent_ || tick_ == 0) {
        return false;
    }
    return !armed_ || ticksSinceArmed_ > focusTimeoutTicks_;
}

void HostSession::wrapUp() {
    if (!mustStop()) {
        // Every frame's wait is bounded by its timeouts; this only bounds
        // the sum. A stop request cuts it short.
        awaitOwed(TickClock::Clock::now() +
                      std::chrono::milliseconds(settings_.replyTimeoutMs + settings_.recallTimeoutMs),
                  true);
    }
    if (mustStop()) {
        const auto giveUp = TickClock::Clock::now() + std::chrono::milliseconds(stopBudgetMs);
        // The answers to the stop frames get one tick after the last one
        // left, not the budget: a silent camera must not hold the exit.
        awaitOwed(std::min(giveUp, stopCamera(giveUp)), false);
    }
    release();
}

TickClock::Clock::time_point HostSession::stopCamera(TickClock::Clock::time_point giveUp) {
    // On the virtual clock, the ticks that 2 s hold.
    const std::uint64_t mostTicks = static_cast<std::uint64_t>(
        stopBudgetMs / std::max<std::int32_t>(clock_.intervalMs(), 1));
    move(0, 0, 0, -1, "stop");
    if (focusDriving_) {
        execute(execFocusDrive, 0, -1, "focus 0");
    }
    const std::uint64_t first = tick_;
    const auto oneTick = std::chrono::milliseconds(clock_.intervalMs());
    TickClock::Clock::time_point answersDue = TickClock::Clock::now() + oneTick;
    while (deviceError_.empty() && tick_ - first < mostTicks + 1 &&
           TickClock::Clock::now() < giveUp) {
        const auto due = std::min(nextTickDue(), giveUp);
        if (!clock_.isVirtual()) {
            do {
                readLink(readWaitMs(due));
            } while (deviceError_.empty() && TickClock::Clock::now() < due);
        } else if (settings_.realTimeReplies) {
            readLink(0);
        }
        if (TickClock::Clock::now() >= giveUp && !clock_.isVirtual()) {
            break;
        }
        runTick();
        if (!lastTickSent_) {
            break; // everything queued has left
        }
        answersDue = TickClock::Clock::now() + oneTick;
    }
    return answersDue;
}

void HostSession::awaitOwed(TickClock::Clock::time_point giveUp, bool untilStop) {
    if (!settings_.realTimeReplies) {
        if (deviceError_.empty()) {
            readLink(0); // the simulated camera has answered all it will
        }
        return;
    }
    while (deviceError_.empty() && matcher_.owed() && TickClock::Clock::now() < giveUp &&
           !(untilStop && mustStop())) {
        readLink(readWaitMs(giveUp));
    }
}

void HostSession::release() {
    // What is still owed will not be waited for; after a failure of the
    // link it could not come.
    const CutOff cutOff = deviceError_.empty()       ? CutOff::no
                          : link_.closedByCamera() ? CutOff::byClose
                                                   : CutOff::byLineFailure;
    for (const Overdue &o : matcher_.abandon()) {
        reportOverdue(o, cutOff);
    }
    flushHeld();
    if (instance_ != nullptr) {
        api_.release(instance_);
        instance_ = nullptr;
    }
    const ReplyCounts &c = matcher_.counts();
    output_.end({clock_.nowMs(), tick_, framesSent_, c.completed, c.errors, c.unanswered, unmatched_,
                 c.cancelled});
}

} // namespace ptzhost
