// The frames the host writes: who a frame is for, what it drives, and its
// way onto the link with its record. The calls and ticks are in
// host_session.cpp; losing and regaining the link in host_session_link.cpp.
#include "session/host_session.h"

#include <optional>

#include "visca/catalogue.h"
#include "way_out.h"

namespace ptzhost {
namespace {

// Frames longer than this are cut in the report.
constexpr std::uint32_t longestReported = 64;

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

using DriveTable = std::array<bool, DrivenCamera::rawDriveCount>;

// Marks in `table` whether the drive of a frame runs on the camera it went
// to; a broadcast drives every camera of the chain.
void markDrive(std::deque<DrivenCamera> &cameras, const DrivenCamera &camera, const visca::Decoded &d,
               DriveTable DrivenCamera::*table, bool running) {
    const std::optional<DrivenCamera::RawDrive> drive = driveOf(d);
    if (!drive) {
        return;
    }
    for (DrivenCamera &c : cameras) {
        if (&c == &camera || d.address == 8) {
            (c.*table)[*drive] = running;
        }
    }
}

} // namespace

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

void HostSession::noteDrive(DrivenCamera &camera, const visca::Decoded &d, bool hostMade) {
    markDrive(cameras_, camera, d, &DrivenCamera::rawDriving, hostMade && !isDriveStop(d));
}

void HostSession::noteSent(DrivenCamera &camera, const visca::Decoded &d) {
    markDrive(cameras_, camera, d, &DrivenCamera::sentDriving, !isDriveStop(d));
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

} // namespace ptzhost
