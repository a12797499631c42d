// The frames the host writes: who a frame is for, what it drives, and its
// way onto the link with its record. The calls and ticks are in
// host_session.cpp; losing and regaining the link in host_session_link.cpp.
#include "session/host_session.h"

#include <optional>

#include "visca/catalogue.h"
#include "visca/hex.h"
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
    const std::string where = line > 0                ? "line " + std::to_string(line)
                              : line == lineOfKey  ? "the keyboard"
                              : line == lineOfPage ? "the page"
                                                   : "the host";
    transmit(camera, frame.data(), static_cast<std::uint32_t>(frame.size()), awaited && owner != nullptr,
             "from " + where + ": " + command, stranger, d.address == 8);
    // The virtual clock waits for a real camera, as in a tick: for as long as
    // the frame waits, to go out or for its replies, even when another reply
    // (a broadcast's echo) has already made its line go out.
    if ((camera.lastId != 0 || !pacer_.empty()) && clock_.isVirtual() && settings_.realTimeReplies) {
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
                           const std::string &origin, std::uint8_t stranger, bool echo) {
    flushHeld(); // a frame written outside the tick, e.g. "exec 256 0"
    lastTickSent_ = true;
    camera.sentThisTick = true;
    Outgoing frame{&camera, {bytes, bytes + count}, awaited, origin, stranger, echo, false, tick_, replyNowMs()};
    const visca::Decoded decoded = visca::decode(frame.bytes);
    if (origin.empty() && decoded.address >= 1 && decoded.address <= visca::highestAddress) {
        camera.setAddress(decoded.address);
    }
    if (stranger == 0) {
        noteDrive(camera, decoded, !origin.empty());
    }
    if (const std::optional<DrivenCamera::RawDrive> drive = driveOf(decoded)) {
        frame.drive = *drive;
        frame.stop = isDriveStop(decoded);
    }
    if (reconnect_.away()) {
        // Nothing written while the camera is away is kept to be sent late.
        camera.lastId = 0;
        reconnect_.dropped();
        return;
    }
    if (!pacing()) {
        pump(); // those written before it first
    } else if (!pacer_.mayLeave(frame, cameras_, router_, replyNowMs())) {
        giveUp(pacer_.replacedBy(frame), "a newer frame of the driver's for the same drive took its place", false);
        pacer_.hold(std::move(frame));
        if (!pumping_) {
            readLink(0); // an answer already there lets it go at once
        }
        return;
    }
    put(frame);
}

bool HostSession::pacing() const noexcept {
    const bool hurried = wayOut_ != nullptr && (wayOut_->rushed() || (settings_.hurryRequested != nullptr &&
                                                                      settings_.hurryRequested()));
    return deviceError_.empty() && !hurried;
}

void HostSession::pump() {
    if (pumping_) {
        return; // the frame pump() puts reads its replies; the loop below goes on
    }
    pumping_ = true;
    while (!pacer_.empty() && !reconnect_.away()) {
        // Without pacing (the line failed, the run hurries out) each goes at once.
        std::optional<Outgoing> frame = pacing() ? pacer_.next(cameras_, router_, replyNowMs()) : pacer_.first();
        if (!frame) {
            break;
        }
        put(*frame);
    }
    pumping_ = false;
}

void HostSession::giveUp(const std::vector<Outgoing> &frames, const std::string &why, bool lost) {
    for (const Outgoing &frame : frames) {
        if (lost) {
            reconnect_.dropped();
        }
        WarningRecord w;
        w.kind = WarningRecord::Kind::notSent;
        w.timeMs = clock_.nowMs();
        w.camera = frame.stranger != 0 ? frame.stranger : frame.camera->number();
        w.example = visca::hexBytes(frame.bytes);
        w.delayMs = replyNowMs() - frame.writtenMs;
        w.text = why;
        flushHeld();
        output_.warning(w);
    }
}

void HostSession::put(const Outgoing &frame) {
    DrivenCamera &camera = *frame.camera;
    const std::uint8_t *bytes = frame.bytes.data();
    const auto count = static_cast<std::uint32_t>(frame.bytes.size());
    const std::uint32_t kept = count < longestReported ? count : longestReported;
    FrameRecord record;
    record.id = lastFrameId_ + 1;
    record.timeMs = clock_.nowMs();
    record.tick = tick_;
    record.bytes.assign(bytes, bytes + kept);
    const visca::Decoded decoded = visca::decode(frame.bytes);
    record.meaning = visca::describe(decoded);
    record.note = frame.origin;
    record.camera = frame.stranger != 0 ? frame.stranger : camera.number();
    if (kept < count) {
        record.note = "frame of " + std::to_string(count) + " bytes, first 64 shown";
    }
    const bool stopFrame = wayOut_ != nullptr && isDriveStop(decoded);
    camera.lastRecall = decoded.fault == visca::FrameFault::none && decoded.row->op == visca::Op::memoryRecall;
    camera.lastId = 0;
    std::string error;
    const bool sent = link_.send(frame.bytes, error);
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
    ++lastFrameId_;
    if (frame.echo) {
        router_.expectEcho(record.id, tick_, frame.bytes, camera.number());
    }
    noteSent(camera, decoded);
    ++framesSent_;
    ++camera.framesSent;
    ++camera.outcomes.frames;
    camera.lastId = frame.awaited ? camera.matcher().sent(tick_, record.bytes, camera.lastRecall, replyNowMs(),
                                                          record.id, link_.lastSequence())
                                  : 0;
    pacer_.left(frame, record.id, camera.lastId != 0, tick_, replyNowMs());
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
