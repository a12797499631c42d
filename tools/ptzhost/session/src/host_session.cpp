// The line and its cameras: the calls, the frames the drivers write, the
// ticks, the reads of the link. What comes back is routed in
// reply_router.cpp; the way out is in way_out.cpp.
#include "session/host_session.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "visca/catalogue.h"
#include "way_out.h"

namespace ptzhost {
namespace {

// The driver switches to manual focus this long after the last movement,
// focus drive or iris drive command.
constexpr std::int64_t focusTimeoutMs = 10000;
// Frames longer than this are cut in the report.
constexpr std::uint32_t longestReported = 64;

} // namespace

HostSession::HostSession(const DriverApi &api, const Capabilities &caps, TickClock &clock,
                         Output &output, Link &link, const SessionSettings &settings) noexcept
    : api_(api), clock_(clock), output_(output), link_(link), settings_(settings), report_(output),
      router_(report_, cameras_, chosen_, settings.replyTimeoutMs) {
    const auto focusTimeoutTicks = static_cast<std::uint64_t>(
        (focusTimeoutMs + caps.timerIntervalMs - 1) / caps.timerIntervalMs);
    const std::uint8_t count = std::clamp<std::uint8_t>(settings.cameras, 1, visca::highestAddress);
    for (std::uint8_t n = 1; n <= count; ++n) {
        // One camera keeps the address it was given; a chain is numbered from 1.
        const std::uint8_t address = count == 1 ? settings.cameraAddress : n;
        cameras_.emplace_back(*this, n, address, settings.replyTimeoutMs, settings.recallTimeoutMs,
                              focusTimeoutTicks);
    }
    chosen_ = &cameras_.front();
    latest_ = chosen_;
}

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
        camera.instance = api_.init(reinterpret_cast<uintptr_t>(&camera), 0,
                                    parameters[i] ? parameters[i]->c_str() : nullptr, &DrivenCamera::onWrite, 0);
        if (camera.instance == nullptr) {
            return false;
        }
    }
    return true;
}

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
    if (code == execFocusDrive && result == resultOk) {
        camera.focusDriving = value != 0;
        camera.lastFocus = value;
    }
    reportCall(camera, "kovax_execute", {code, value}, result, line, command);
    return result;
}

DrivenCamera *HostSession::addressee(std::span<const std::uint8_t> frame) noexcept {
    if (cameras_.size() == 1 || frame.empty() || frame[0] < 0x81 || frame[0] > 0x87) {
        return chosen_;
    }
    const auto address = static_cast<std::uint8_t>(frame[0] & 0x0Fu);
    for (DrivenCamera &camera : cameras_) {
        if (camera.address() == address) {
            return &camera;
        }
    }
    return nullptr;
}

void HostSession::sendRaw(std::span<const std::uint8_t> frame, int line, const std::string &command) {
    const visca::Decoded d = visca::decode(frame);
    bool awaited = visca::faultIsAnswered(d);
    if (d.fault == visca::FrameFault::none) {
        const visca::ReplyShape shape = visca::replyShape(*d.row);
        awaited = shape != visca::ReplyShape::broadcastEcho;
    }
    DrivenCamera *const owner = addressee(frame);
    DrivenCamera &camera = owner != nullptr ? *owner : *chosen_;
    const std::uint8_t stranger = owner != nullptr ? 0 : static_cast<std::uint8_t>(frame[0] & 0x0Fu);
    if (d.address == 8) {
        router_.expectEcho(lastFrameId_ + 1, tick_, frame, camera.number());
    }
    const std::string where = line > 0                ? "line " + std::to_string(line)
                              : line == lineOfKey  ? "the keyboard"
                              : line == lineOfPage ? "the page"
                                                   : "the host";
    transmit(camera, frame.data(), static_cast<std::uint32_t>(frame.size()), awaited && owner != nullptr,
             "from " + where + ": " + command, stranger);
    // The virtual clock waits for a real camera, as in a tick: for as long as
    // the frame waits, even when another reply (a broadcast's echo) has
    // already made its line go out.
    if (camera.lastId != 0 && clock_.isVirtual() && settings_.realTimeReplies) {
        awaitLastFrame(camera);
    }
    flushHeld();
}

bool HostSession::isDriveStop(const visca::Decoded &d) noexcept {
    if (d.fault != visca::FrameFault::none) {
        return false;
    }
    switch (d.row->op) {
    case visca::Op::panTiltDrive: return d.fields.get('p') == 3 && d.fields.get('q') == 3;
    case visca::Op::zoomDrive:
    case visca::Op::focusDrive: return d.row->value == 0;
    default: return false;
    }
}

namespace {

// The drive a pan/tilt, zoom or focus drive frame is for.
std::optional<DrivenCamera::RawDrive> driveOf(const visca::Decoded &d) noexcept {
    if (d.fault != visca::FrameFault::none) {
        return std::nullopt;
    }
    switch (d.row->op) {
    case visca::Op::panTiltDrive: return DrivenCamera::rawPanTilt;
    case visca::Op::zoomDrive: return DrivenCamera::rawZoom;
    case visca::Op::focusDrive: return DrivenCamera::rawFocus;
    default: return std::nullopt;
    }
}

} // namespace

void HostSession::noteDrive(DrivenCamera &camera, const visca::Decoded &d, bool hostMade) {
    const std::optional<DrivenCamera::RawDrive> drive = driveOf(d);
    if (!drive) {
        return;
    }
    const bool stops = isDriveStop(d);
    // A broadcast drives every camera of the chain.
    for (DrivenCamera &c : cameras_) {
        if (&c == &camera || d.address == 8) {
            c.rawDriving[*drive] = hostMade && !stops;
        }
    }
}

void HostSession::noteSent(DrivenCamera &camera, const visca::Decoded &d) {
    const std::optional<DrivenCamera::RawDrive> drive = driveOf(d);
    if (!drive) {
        return;
    }
    const bool stops = isDriveStop(d);
    for (DrivenCamera &c : cameras_) {
        if (&c == &camera || d.address == 8) {
            c.sentDriving[*drive] = !stops;
        }
    }
}

void HostSession::transmit(DrivenCamera &camera, const std::uint8_t *bytes, std::uint32_t count, bool awaited,
                           const std::string &origin, std::uint8_t stranger) {
    flushHeld(); // a frame written outside the tick, e.g. "exec 256 0"
    lastTickSent_ = true;
    camera.sentThisTick = true;
    const std::span<const std::uint8_t> frame(bytes, count);
    const std::uint32_t kept = count < longestReported ? count : longestReported;
    FrameRecord record;
    record.id = ++lastFrameId_;
    record.timeMs = clock_.nowMs();
    record.tick = tick_;
    record.bytes.assign(bytes, bytes + kept);
    const visca::Decoded decoded = visca::decode(frame);
    record.meaning = visca::describe(decoded);
    record.note = origin;
    record.camera = stranger != 0 ? stranger : camera.number();
    if (kept < count) {
        record.note = "frame of " + std::to_string(count) + " bytes, first 64 shown";
    }
    if (origin.empty() && decoded.address >= 1 && decoded.address <= visca::highestAddress) {
        camera.setAddress(decoded.address);
    }
    if (stranger == 0) {
        noteDrive(camera, decoded, !origin.empty());
    }
    const bool stopFrame = wayOut_ != nullptr && isDriveStop(decoded);
    camera.lastRecall = decoded.fault == visca::FrameFault::none && decoded.row->op == visca::Op::memoryRecall;
    camera.lastId = 0;
    if (reconnect_.away()) {
        // Nothing written while the camera is away is kept to be sent late.
        reconnect_.dropped();
        return;
    }
    std::string error;
    const bool sent = link_.send(frame, error);
    if (!sent) {
        // It never left: no frame record, no end; the error says why.
        flushHeld();
        if (reconnects()) {
            lose(error);
            reconnect_.dropped();
        } else {
            deviceError_ = error;
        }
        return;
    }
    noteSent(camera, decoded);
    ++framesSent_;
    ++camera.framesSent;
    ++camera.outcomes.frames;
    camera.lastId = awaited ? camera.matcher().sent(tick_, record.bytes, camera.lastRecall, replyNowMs(), record.id,
                                                    link_.lastSequence())
                            : 0;
    if (camera.lastId != 0 && !unheardSinceMs_) {
        unheardSinceMs_ = replyNowMs();
    }
    if (const std::optional<DrivenCamera::RawDrive> drive = driveOf(decoded);
        drive && camera.lastId != 0 && isDriveStop(decoded)) {
        camera.stopUnconfirmed[*drive] = camera.lastId;
    }
    if (stopFrame && camera.lastId != 0) {
        wayOut_->stopFrameSent(camera, camera.lastId);
    }
    camera.last = record;
    latest_ = &camera;
    report_.hold(record);
    if (camera.lastId == 0) {
        router_.unawaited(record);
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

void HostSession::awaitLastFrame(const DrivenCamera &camera) {
    while (deviceError_.empty() && !mustStop() && camera.matcher().waiting(camera.lastId, camera.lastRecall)) {
        const auto due = camera.matcher().nextDeadline();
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
        clock_.restartAt(tick_);
    }
    attempted_ = false;
    lastTickSent_ = false;
    for (DrivenCamera &camera : cameras_) {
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

bool HostSession::settled() const noexcept {
    if (lastTickSent_ || tick_ == 0) {
        return false;
    }
    return std::all_of(cameras_.begin(), cameras_.end(), [](const DrivenCamera &c) { return c.countdownOver(); });
}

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
    router_.take(received, clock_.nowMs(), replyNowMs());
    if (reconnects() && silentTooLong()) {
        lose(link_.name() + ": no reply within " + std::to_string(settings_.replyTimeoutMs) + " ms");
        return;
    }
    router_.expire(clock_.nowMs(), replyNowMs());
    if (!router_.owed()) {
        unheardSinceMs_.reset();
    }
}

bool HostSession::silentTooLong() const noexcept {
    return link_.lostWhenSilent() && unheardSinceMs_ && router_.owed() &&
           replyNowMs() - *unheardSinceMs_ >= settings_.replyTimeoutMs;
}

void HostSession::warnLeftRunning(const std::vector<std::vector<std::string>> &running) {
    for (std::size_t k = 0; k < cameras_.size() && k < running.size(); ++k) {
        if (running[k].empty()) {
            continue;
        }
        WarningRecord w;
        w.kind = WarningRecord::Kind::lineLost;
        w.timeMs = clock_.nowMs();
        w.camera = cameras_[k].number();
        w.left = running[k];
        output_.warning(w);
    }
}

void HostSession::lose(const std::string &reason) {
    flushHeld();
    router_.abandon(Fate::cutOff, WaitEnd::linkLost, clock_.nowMs(), replyNowMs());
    std::vector<std::vector<std::string>> running;
    for (DrivenCamera &camera : cameras_) {
        camera.lastId = 0;
        for (std::size_t k = 0; k < DrivenCamera::rawDriveCount; ++k) {
            if (camera.stopUnconfirmed[k] != 0) {
                camera.sentDriving[k] = true; // its stop was never confirmed
                camera.stopUnconfirmed[k] = 0;
            }
        }
        running.push_back(DrivenCamera::named(camera.sentDriving));
    }
    warnLeftRunning(running);
    unheardSinceMs_.reset();
    LinkRecord r = reconnect_.lost(replyNowMs(), reason, link_.closedByCamera());
    r.timeMs = clock_.nowMs();
    r.link = link_.name();
    output_.link(r);
}

void HostSession::retry(std::int64_t timeoutMs) {
    if (!reconnect_.due(replyNowMs())) {
        if (!clock_.isVirtual() || settings_.realTimeReplies) {
            // The loops read in short slices; while nothing can come they wait here.
            const std::int64_t wait = std::min(timeoutMs, std::max<std::int64_t>(reconnect_.dueMs() - replyNowMs(), 0));
            if (wait > 0 && !clock_.isVirtual()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            }
        }
        return;
    }
    std::string error;
    attempted_ = true;
    if (!link_.reopen(Reconnect::attemptMs, settings_.stopRequested, error)) {
        LinkRecord r = reconnect_.failed(replyNowMs(), error);
        r.timeMs = clock_.nowMs();
        r.link = link_.name();
        output_.link(r);
        return;
    }
    comeBack();
}

void HostSession::comeBack() {
    LinkRecord r = reconnect_.back(replyNowMs());
    r.timeMs = clock_.nowMs();
    r.link = link_.name();
    output_.link(r);
    unheardSinceMs_.reset();
    for (DrivenCamera &camera : cameras_) {
        camera.matcher().startAfresh(); // nothing sent before is answered on the link opened again
    }
    // IF_Clear first: the camera drops what it may still hold of before.
    static constexpr std::uint8_t ifClear[] = {0x88, 0x01, 0x00, 0x01, 0xFF};
    sendRaw(ifClear, lineOfHost, "IF_Clear: the camera is back");
    // Then the stop of what the last frames that reached it left running,
    // as frames of the host's own: the driver keeps only the newest
    // command of a kind, so its stop would be replaced by what follows.
    for (DrivenCamera &camera : cameras_) {
        for (std::size_t k = 0; k < DrivenCamera::rawDriveCount && !reconnect_.away(); ++k) {
            if (camera.sentDriving[k]) {
                sendRaw(camera.stopFrame(static_cast<DrivenCamera::RawDrive>(k)), lineOfHost,
                        "stop: the camera is back");
            }
        }
    }
    // Then, through the driver, what is still asked for: a movement or a
    // focus drive held all along, as it stands now. Nothing the drivers
    // wrote while the camera was away is sent.
    for (DrivenCamera &camera : cameras_) {
        if (camera.moving) {
            move(camera, camera.lastMove[0], camera.lastMove[1], camera.lastMove[2], lineOfHost,
                 "move again: still held when the camera came back");
        }
        if (camera.focusDriving) {
            execute(camera, execFocusDrive, camera.lastFocus, lineOfHost,
                    "focus again: still held when the camera came back");
        }
    }
}

std::int64_t HostSession::readWaitMs(TickClock::Clock::time_point until) const noexcept {
    // Never longer than a slice: not every link's wait ends on a signal (the
    // simulated camera sleeps through one), and a stop must be seen soon.
    std::int64_t wait = std::min(TickClock::msUntil(until), stopCheckMs);
    if (const auto due = router_.nextDeadline(); due && settings_.realTimeReplies) {
        wait = std::min(wait, std::max<std::int64_t>(*due - replyNowMs(), 0));
    }
    return wait;
}

} // namespace ptzhost
