/*
 * Decides which camera is asked for its position next, and whether for pan and tilt or for zoom.
 * next() hands out one inquiry and books it at once; the session encodes and sends it. The records
 * of the run come back through frame(), frameEnd() and reply(), which keep for each camera the
 * last zoom reading, whether the zoom may be moving and which inquiries were refused. inquiryFor()
 * chooses from that state.
 */
#include "session/position_poll.h"

#include <algorithm>
#include <string_view>

#include "visca/catalogue.h"

namespace ptzhost {
namespace {

// A frame after which the zoom may move: a zoom drive or position, the
// zoom and focus position, a preset recall.
bool movesZoom(const std::vector<std::uint8_t> &bytes) {
    const visca::Decoded d = visca::decode(bytes);
    // The row is read only after a decode without fault. Movement caused by a frame that does not
    // decode shows up at a later zoom reading.
    if (d.fault != visca::FrameFault::none) {
        return false;
    }
    switch (d.row->op) {
    case visca::Op::zoomDrive:
    case visca::Op::zoomDirect:
    case visca::Op::zoomFocusDirect:
    case visca::Op::memoryRecall: return true;
    default: return false;
    }
}

} // namespace

// A count of 0 becomes 1, so that next() never takes a remainder by zero.
PositionPoll::PositionPoll(std::uint8_t cameras) : cameras_(std::max<std::uint8_t>(cameras, 1)) {}

PositionPoll::Camera *PositionPoll::camera(std::uint8_t number) noexcept {
    return number >= 1 && number <= cameras_.size() ? &cameras_[number - 1u] : nullptr;
}

const char *PositionPoll::inquiryName(Inquiry inquiry) noexcept {
    return inquiry == Inquiry::zoom ? "zoom-position" : "pan-tilt-position";
}

std::optional<PositionPoll::Inquiry> PositionPoll::inquiryFor(const Camera &c, std::int64_t nowMs) noexcept {
    if (c.zoomRefused) {
        return c.panTiltRefused ? std::nullopt : std::optional(Inquiry::panTilt);
    }
    if (c.panTiltRefused) {
        return Inquiry::zoom;
    }
    if (!c.askedMs) {
        return Inquiry::panTilt; // where it points first
    }
    // Even a zoom believed still is read again once zoomRefreshMs has passed, which catches
    // movement that no frame announced.
    if (!c.zoomAskedMs || nowMs - *c.zoomAskedMs >= zoomRefreshMs) {
        return Inquiry::zoom;
    }
    // While the zoom may move, the two inquiries alternate; once it rests, pan and tilt get the
    // turns between refreshes.
    return c.zoomMayMove && !c.lastWasZoom ? Inquiry::zoom : Inquiry::panTilt;
}

std::optional<PositionPoll::Ask> PositionPoll::next(std::int64_t nowMs, bool framesWait) {
    if (framesWait) {
        return std::nullopt;
    }
    // Starts at the camera after the one asked last: with three cameras and turn_ at 2, the
    // indexes tried are 2, 0, 1.
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        const std::size_t n = (turn_ + i) % cameras_.size();
        Camera &c = cameras_[n];
        if (c.askedMs && nowMs - *c.askedMs < intervalMs) {
            continue;
        }
        const std::optional<Inquiry> asked = inquiryFor(c, nowMs);
        if (!asked) {
            continue;
        }
        const Inquiry inquiry = *asked;
        // Booked when asked, not when answered, so a lost answer costs one interval and brings no
        // burst of repeats.
        c.askedMs = nowMs;
        c.lastWasZoom = inquiry == Inquiry::zoom;
        if (c.lastWasZoom) {
            c.zoomAskedMs = nowMs;
        }
        turn_ = (n + 1) % cameras_.size();
        return Ask{static_cast<std::uint8_t>(n + 1), inquiry};
    }
    return std::nullopt;
}

void PositionPoll::answered(Camera &c, const ReplyRecord &r) {
    for (const AnswerField &f : r.fields) {
        if (f.name == visca::registerInfo(visca::Register::zoomPosition).name) {
            // Still moving while two readings differ; a first reading may be
            // of a zoom on its way, so one more is asked.
            c.zoomMayMove = !c.zoom || *c.zoom != f.value;
            // Stored after the comparison: readings 1000, 1200, 1200 leave zoomMayMove true, true,
            // false.
            c.zoom = f.value;
        }
    }
}

void PositionPoll::frame(const FrameRecord &r) {
    if (Camera *c = camera(r.camera)) {
        if (movesZoom(r.bytes)) {
            c->zoomMayMove = true;
        }
        for (const ReplyRecord &reply : r.replies) {
            answered(*c, reply);
        }
    }
}

void PositionPoll::frameEnd(const FrameEndRecord &r) {
    Camera *c = camera(r.camera);
    if (c == nullptr || r.fate != Fate::error) {
        return;
    }
    const visca::Decoded d = visca::decode(r.frame);
    if (d.fault != visca::FrameFault::none) {
        return;
    }
    // A refusal is kept per inquiry, so a camera without one of them is still asked the other.
    if (d.row->name == inquiryName(Inquiry::panTilt)) {
        c->panTiltRefused = true;
    } else if (d.row->name == inquiryName(Inquiry::zoom)) {
        c->zoomRefused = true;
    }
}

void PositionPoll::reply(const ReplyRecord &r) {
    if (Camera *c = camera(r.camera); c != nullptr && r.frameId != 0) {
        answered(*c, r);
    }
}

} // namespace ptzhost
