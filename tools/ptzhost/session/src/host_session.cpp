// The line and its cameras: the calls, the ticks, the reads of the link.
// The frames the drivers write are in host_session_frames.cpp; losing and
// regaining the link in host_session_link.cpp. What comes back is routed in
// reply_router.cpp; the way out is in way_out.cpp.
#include "session/host_session.h"

#include <algorithm>
#include <chrono>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

// The driver switches to manual focus this long after the last movement,
// focus drive or iris drive command.
constexpr std::int64_t focusTimeoutMs = 10000;

} // namespace

// The router gets chosen_ by reference, before it is set below, so it follows each later select()
// without being told.
HostSession::HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock,
                         Output &output, Link &link, const SessionSettings &settings) noexcept
    : api_(api), clock_(clock), output_(output), link_(link), settings_(settings), report_(output),
      router_(report_, cameras_, chosen_, settings.replyTimeoutMs), pacer_(settings.replyTimeoutMs) {
    // Rounds up, so the countdown is not shorter than the driver's: at 300 ms a tick, (10000 +
    // 299) / 300 gives 34 ticks, where plain division gives 33. The interval must not be 0.
    const auto focusTimeoutTicks = static_cast<std::uint64_t>(
        (focusTimeoutMs + caps.timerIntervalMs - 1) / caps.timerIntervalMs);
    const std::uint8_t count = std::clamp<std::uint8_t>(settings.cameras, 1, visca::highestAddress);
    for (std::uint8_t n = 1; n <= count; ++n) {
        // One camera keeps the address it was given; a chain is numbered from 1.
        const std::uint8_t address = count == 1 ? settings.cameraAddress : n;
        cameras_.emplace_back(*this, n, address, settings.replyTimeoutMs, settings.recallTimeoutMs,
                              focusTimeoutTicks);
    }
    // Growing a deque at its end leaves pointers to its elements valid. chosen_, latest_ and the
    // host value given to the driver in create() all rely on that.
    chosen_ = &cameras_.front();
    latest_ = chosen_;
}

// release() sets each instance it has freed to null, so only those it did not reach are freed
// here, for instance after create() failed halfway.
HostSession::~HostSession() {
    for (DrivenCamera &camera : cameras_) {
        if (camera.instance != nullptr) {
            api_.release(camera.instance);
        }
    }
}

bool HostSession::create(const std::vector<std::optional<std::string>> &parameters) {
    if (parameters.size() != cameras_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        DrivenCamera &camera = cameras_[i];
        // The camera's own address is the host value, which onWrite() casts back to find the
        // camera that writes. A camera without parameters gets a null pointer, not an empty
        // string.
        camera.instance = api_.init(reinterpret_cast<uintptr_t>(&camera), 0,
                                    parameters[i] ? parameters[i]->c_str() : nullptr, &DrivenCamera::onWrite, 0);
        if (camera.instance == nullptr) {
            return false;
        }
    }
    return true;
}

// Cameras count from 1. A number out of range leaves the choice as it was.
bool HostSession::select(std::uint8_t camera) noexcept {
    if (camera < 1 || camera > cameras_.size()) {
        return false;
    }
    chosen_ = &cameras_[camera - 1u];
    return true;
}

Outcomes HostSession::counts() const noexcept {
    Outcomes sum;
    for (const DrivenCamera &camera : cameras_) {
        const Outcomes &c = camera.outcomes;
        sum.frames += c.frames;
        sum.completed += c.completed;
        sum.errors += c.errors;
        sum.unanswered += c.unanswered;
        sum.cancelled += c.cancelled;
        sum.cancelledByCamera += c.cancelledByCamera;
        sum.notWaited += c.notWaited;
        sum.ambiguous += c.ambiguous;
    }
    return sum;
}

bool HostSession::cameraFailed() const noexcept {
    if (reconnect_.droppedInAll() > 0) {
        return true; // frames the run asked for never reached the camera
    }
    return std::any_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) { return c.failed(); });
}

bool HostSession::mustStop() const noexcept {
    return (settings_.stopRequested != nullptr && settings_.stopRequested()) || output_.failed();
}

// Send times, reply deadlines and the pacer's waits must all be taken from this clock. With a real
// camera on the virtual clock it is real time, since virtual time jumps from tick to tick and
// would not measure the camera's delay.
std::int64_t HostSession::replyNowMs() const noexcept {
    return settings_.realTimeReplies ? clock_.realMs() : clock_.nowMs();
}

void HostSession::reportCall(const DrivenCamera &camera, const std::string &function,
                             std::vector<std::int64_t> args, std::int32_t result, int line,
                             const std::string &command) {
    flushHeld();
    output_.call({clock_.nowMs(), line, command, function, std::move(args), result, camera.number()});
}

std::int32_t HostSession::move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, int line,
                               const std::string &command) {
    return move(*chosen_, pan, tilt, zoom, line, command);
}

std::int32_t HostSession::execute(std::int32_t code, std::int32_t value, int line, const std::string &command) {
    return execute(*chosen_, code, value, line, command);
}

// arm() is called whatever the driver returned, but moving and lastMove change only when it
// accepted the call. stopWhatMoves() reads moving, so an accepted 0, 0, 0 is what clears it.
std::int32_t HostSession::move(DrivenCamera &camera, std::int32_t pan, std::int32_t tilt, std::int32_t zoom,
                               int line, const std::string &command) {
    const std::int32_t result = api_.movePtz(camera.instance, pan, tilt, zoom);
    camera.arm();
    if (result == resultOk) {
        camera.moving = pan != 0 || tilt != 0 || zoom != 0;
        camera.lastMove = {pan, tilt, zoom};
    }
    reportCall(camera, "kovax_movePtz", {pan, tilt, zoom}, result, line, command);
    return result;
}

std::int32_t HostSession::execute(DrivenCamera &camera, std::int32_t code, std::int32_t value, int line,
                                  const std::string &command) {
    const std::int32_t result = api_.execute(camera.instance, code, value);
    if ((code == execFocusDrive || code == execIrisDrive) && result == resultOk) {
        camera.arm();
    }
    // An iris drive arms the camera too, but only a focus drive is remembered as running, for
    // stopWhatMoves() to end with a focus 0.
    if (code == execFocusDrive && result == resultOk) {
        camera.focusDriving = value != 0;
        camera.lastFocus = value;
    }
    reportCall(camera, "kovax_execute", {code, value}, result, line, command);
    return result;
}

// Reads until the queue is empty and the camera's last frame is no longer waited for. It ends
// without an answer too, because readLink() gives up what has passed its deadline.
void HostSession::awaitLastFrame(const DrivenCamera &camera) {
    while (deviceError_.empty() && !mustStop() &&
           (!pacer_.empty() || camera.matcher().waiting(camera.lastId, camera.lastRecall))) {
        auto due = camera.matcher().nextDeadline();
        // While frames are queued, another camera's reply or a broadcast's echo may be what holds
        // them, so the earliest deadline of all counts, not just this camera's.
        if (!pacer_.empty()) {
            due = router_.nextDeadline();
            if (const auto echo = pacer_.nextDeadline(); echo && (!due || *echo < *due)) {
                due = echo;
            }
        }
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
    // Reads at least once, even when the tick is already overdue, so replies are still taken in
    // when the host runs late.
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
        // At 200 ms a tick, being 450 ms late counts 450 / 200 = 2 skipped ticks; being exactly
        // 200 ms late counts none.
        if (late > interval) {
            skipped = static_cast<std::uint64_t>(late / interval);
        }
    }
    // The tick number and the clock move on before the driver is called, because the frames it
    // writes are stamped with both.
    ++tick_;
    for (DrivenCamera &camera : cameras_) {
        camera.ticked();
    }
    clock_.advanceTo(tick_);
    if (skipped > 0) {
        // An attempt to get the camera back holds the loop by design; the
        // ticks it cost are no stall worth a record.
        if (!attempted_) {
            output_.skipped({clock_.nowMs(), skipped});
        }
        // Needs the new tick_: the next tick is then due one interval from now, and the missed
        // ones are not run in a burst.
        clock_.restartAt(tick_);
    }
    attempted_ = false;
    lastTickSent_ = false;
    for (DrivenCamera &camera : cameras_) {
        // Cleared just before this camera's own timer tick, so that afterwards it tells whether
        // that call made the camera write a frame.
        camera.sentThisTick = false;
        api_.execute(camera.instance, execTimerTick, 0);
        if (camera.sentThisTick && clock_.isVirtual() && settings_.realTimeReplies) {
            awaitLastFrame(camera); // the virtual clock waits for a real camera
        }
    }
    flushHeld();
    askPosition();
    output_.tick({clock_.nowMs(), tick_});
}

void HostSession::advance() {
    service(nextTickDue());
    if (!mustStop()) { // a stop request: the tick is the stop's, on its grid
        runTick();
    }
}

// drain() ends on this when the run ends by itself: the last tick sent nothing, no frame is queued
// and every camera's countdown is over. Before the first tick there is nothing to judge by.
bool HostSession::settled() const noexcept {
    if (lastTickSent_ || tick_ == 0 || !pacer_.empty()) {
        return false;
    }
    return std::all_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) { return c.countdownOver(); });
}

// One step of the line: read, route the replies, give up what timed out, then send the frames
// whose turn has come. While the camera is away, the time goes to an attempt to get it back. A
// read error either starts that or is kept in deviceError_, which ends the waiting loops.
void HostSession::readLink(std::int64_t timeoutMs) {
    if (reconnect_.away()) {
        retry(timeoutMs);
        return;
    }
    std::vector<Incoming> received;
    std::string error;
    const bool read = link_.receiveNumbered(timeoutMs, received, error);
    if (!read) {
        if (reconnects()) {
            lose(error);
        } else {
            deviceError_ = error;
        }
        return;
    }
    if (!received.empty()) {
        unheardSinceMs_.reset();
    }
    // Replies are routed before expire() runs, so one that was read just past the deadline still
    // finds its frame waiting.
    router_.take(received, clock_.nowMs(), replyNowMs());
    if (reconnects() && silentTooLong()) {
        lose(link_.name() + ": no reply within " + std::to_string(settings_.replyTimeoutMs) + " ms");
        return;
    }
    router_.expire(clock_.nowMs(), replyNowMs());
    // Silence counts against the link only while a reply is owed; otherwise an idle line would be
    // taken for a lost one.
    if (!router_.owed()) {
        unheardSinceMs_.reset();
    }
    pump(); // the frames whose turn came with what was read or given up
    // put() reads the link from inside pump(), so this can run nested; pumping_ leaves the overdue
    // frames to the outer call. The second pump() sends what they were holding up.
    if (!pacer_.empty() && !pumping_) {
        giveUp(pacer_.overdue(replyNowMs()), "no turn came within --reply-timeout (" +
                                                 std::to_string(settings_.replyTimeoutMs) + " ms)");
        pump();
    }
}
std::int64_t HostSession::readWaitMs(TickClock::Clock::time_point until) const noexcept {
    // Never longer than a slice: not every link's wait ends on a signal (the
    // simulated camera sleeps through one), and a stop must be seen soon.
    std::int64_t wait = std::min(TickClock::msUntil(until), stopCheckMs);
    // With a tick due in 120 ms and a reply deadline in 30 ms, the read lasts 30 ms at most, so
    // the timeout is noticed on time. A deadline already past gives 0.
    if (const auto due = router_.nextDeadline(); due && settings_.realTimeReplies) {
        wait = std::min(wait, std::max<std::int64_t>(*due - replyNowMs(), 0));
    }
    // An owed echo shortens the wait only when queued frames depend on it.
    if (const auto echo = pacer_.nextDeadline(); echo && !pacer_.empty() && settings_.realTimeReplies) {
        wait = std::min(wait, std::max<std::int64_t>(*echo - replyNowMs(), 0));
    }
    return wait;
}

} // namespace ptzhost
