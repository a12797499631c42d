/*
 * Decides when a frame may go onto the line and queues the rest in the order they were written. A
 * frame is held while a broadcast's echo is owed, or while its camera still waits for the frame
 * that paced it. The caller asks mayLeave() or next() first and calls left() once the frame is
 * sent, as the marks left() sets are what later checks go by.
 */
#include "session/frame_pacer.h"

#include <algorithm>
#include <iterator>

#include "session/driven_camera.h"
#include "session/reply_router.h"

namespace ptzhost {

bool FramePacer::blocked(const Outgoing &frame, const DrivenCamera &camera) const noexcept {
    // A frame of ptzhost's own, or one that waited, waits for any frame
    // ahead of it; the driver's, on its tick, only for one that was paced.
    return camera.pacedBy != 0 && (frame.hostMade() || frame.waited || camera.pacedAll) &&
           camera.matcher().waiting(camera.pacedBy, true);
}

bool FramePacer::mayLeave(const Outgoing &frame, const std::deque<DrivenCamera> &cameras, const ReplyRouter &router,
                          std::int64_t nowMs) {
    // next() tests the front frame while it is still queued, so a queued frame must have waited
    // set, or it would hold itself back.
    if (!frame.waited && !queue_.empty()) {
        return false; // the order they were written in
    }
    if (echoId_ != 0 && (!router.echoOwed(echoId_) || nowMs - echoSinceMs_ >= replyTimeoutMs_)) {
        echoId_ = 0; // passed back, or given up by the reply timeout
    }
    if (echoId_ != 0) {
        return false; // a broadcast goes to every camera: all wait for it
    }
    if (frame.bytes.empty() || frame.bytes[0] == 0x88) {
        return std::none_of(cameras.begin(), cameras.end(),
                            [&](const DrivenCamera &c) { return blocked(frame, c); });
    }
    return !blocked(frame, *frame.camera);
}

std::optional<Outgoing> FramePacer::next(const std::deque<DrivenCamera> &cameras, const ReplyRouter &router,
                                         std::int64_t nowMs) {
    if (queue_.empty() || !mayLeave(queue_.front(), cameras, router, nowMs)) {
        return std::nullopt;
    }
    return first();
}

std::optional<Outgoing> FramePacer::first() {
    if (queue_.empty()) {
        return std::nullopt;
    }
    Outgoing frame = std::move(queue_.front());
    queue_.pop_front();
    return frame;
}

std::vector<Outgoing> FramePacer::overdue(std::int64_t nowMs) {
    return takeIf([&](const Outgoing &f) {
        return f.hostMade() && !f.stop && nowMs - f.writtenMs >= replyTimeoutMs_;
    });
}

// A zoom frame queued for camera 2 gives way to the driver's newer zoom frame for camera 2, but
// not to a pan/tilt one; a negative drive replaces nothing.
std::vector<Outgoing> FramePacer::replacedBy(const Outgoing &newer) {
    if (newer.hostMade() || newer.drive < 0) {
        return {};
    }
    return takeIf([&](const Outgoing &f) {
        return !f.hostMade() && f.camera == newer.camera && f.drive == newer.drive;
    });
}

std::vector<Outgoing> FramePacer::takeAll() noexcept {
    std::vector<Outgoing> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    return out;
}

void FramePacer::left(const Outgoing &frame, std::uint64_t id, bool awaited, std::uint64_t tick,
                      std::int64_t nowMs) {
    if (frame.echo) {
        echoId_ = id;
        echoSinceMs_ = nowMs;
    } else if (awaited) {
        frame.camera->pacedBy = id;
        // A driver's frame written in tick 7 that leaves in tick 9 sets this, so the camera's next
        // frames wait for its answer; one that leaves in its own tick clears it.
        frame.camera->pacedAll = frame.hostMade() || frame.tick != tick;
    }
}

std::optional<std::int64_t> FramePacer::nextDeadline() const noexcept {
    if (echoId_ == 0) {
        return std::nullopt;
    }
    return echoSinceMs_ + replyTimeoutMs_;
}

} // namespace ptzhost
