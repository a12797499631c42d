/*
 * Runs several cameras on one line: a message is decoded once, then handled as a broadcast or
 * passed to the camera with its address, and the cameras' replies meet in one queue. Time moves
 * only when a caller passes it in, through advanceTo, receive or takeDue; nextEventMs tells when
 * the next call is worthwhile.
 */
#include "camsim/chain.h"

#include <algorithm>
#include <utility>

#include "visca/frame.h"

namespace camsim {

using visca::broadcastHeader;
using visca::highestAddress;
using visca::Message;
using visca::terminator;

Chain::Chain(const ChainOptions &options) : replies_(options.replyDelayMs, options.fault) {
    const auto count = std::clamp<std::uint8_t>(options.cameras, 1, longestChain);
    const auto first = std::clamp<std::uint8_t>(options.firstAddress, 1, highestAddress);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned address = first + i;
        // Addresses past the highest become 0, which cameraAt never matches: three cameras from
        // address 6 get 6, 7 and 0.
        cameras_.emplace_back(static_cast<std::uint8_t>(address <= highestAddress ? address : 0),
                              options.fault);
        cameras_.back().setInstant(options.instant);
    }
}

const CameraModel *Chain::cameraAt(std::uint8_t address) const noexcept {
    for (const CameraModel &camera : cameras_) {
        if (camera.address() != 0 && camera.address() == address) {
            return &camera;
        }
    }
    return nullptr;
}

CameraModel *Chain::cameraFor(std::uint8_t address) noexcept {
    return const_cast<CameraModel *>(std::as_const(*this).cameraAt(address));
}

void Chain::advanceTo(std::uint64_t nowMs) {
    // The clock never runs backwards; an earlier nowMs counts as the current time.
    nowMs_ = std::max(nowMs_, nowMs);
    for (CameraModel &camera : cameras_) {
        camera.advanceTo(nowMs_, replies_);
    }
}

visca::Decoded Chain::receive(std::uint64_t nowMs, std::span<const std::uint8_t> message,
                              std::uint64_t tag) {
    advanceTo(nowMs);
    if (replies_.fault() == Fault::flood) {
        flood_.aim(nowMs_, tag);
    }
    const visca::Decoded decoded = visca::decode(message);
    // The fault is tested first because row is dereferenced next.
    if (decoded.fault == visca::FrameFault::none && isBroadcast(*decoded.row)) {
        broadcast(decoded, tag);
        return decoded;
    }
    CameraModel *camera = nullptr;
    if (decoded.fault == visca::FrameFault::none || faultIsAnswered(decoded)) {
        camera = cameraFor(decoded.address);
    }
    // On a silent line the camera never sees the message, so nothing is carried out, though time
    // has still advanced.
    if (camera == nullptr || replies_.fault() == Fault::silent) {
        ++unanswered_;
        return decoded;
    }
    camera->receive(nowMs_, decoded, tag, replies_);
    return decoded;
}

void Chain::broadcast(const visca::Decoded &decoded, std::uint64_t tag) {
    if (replies_.fault() == Fault::silent) {
        ++unanswered_;
        return;
    }
    if (decoded.row->op == visca::Op::interfaceClearAll) {
        for (CameraModel &camera : cameras_) {
            camera.clearSockets();
        }
        // One reply stands for the whole chain; its sender is 0x88 - 0x80 = 8.
        replies_.post(nowMs_, Message::of({broadcastHeader, 0x01, 0x00, 0x01, terminator}), tag,
                      broadcastHeader - 0x80);
        return;
    }
    // Address Set: each camera takes the next address and passes the
    // message on with it; past 7 a camera has no address.
    unsigned next = decoded.fields.get('p');
    for (CameraModel &camera : cameras_) {
        camera.setAddress(next <= highestAddress ? static_cast<std::uint8_t>(next) : 0);
        ++next;
    }
    // next is now one past the last camera: starting from 1, three cameras take 1, 2 and 3 and the
    // reply carries 4.
    replies_.post(nowMs_,
                  Message::of({broadcastHeader, 0x30, static_cast<std::uint8_t>(next), terminator}),
                  tag, broadcastHeader - 0x80);
}

// Arrivals count as events because a finishing job posts its completion and starts the job waiting
// behind it.
std::optional<std::uint64_t> Chain::nextEventMs() const noexcept {
    std::optional<std::uint64_t> next = replies_.nextDueMs();
    if (const auto burst = flood_.nextDueMs(); burst && (!next || *burst < *next)) {
        next = burst;
    }
    for (const CameraModel &camera : cameras_) {
        const auto arrival = camera.nextArrivalMs();
        if (arrival && (!next || *arrival < *next)) {
            next = arrival;
        }
    }
    return next;
}

std::optional<TimedReply> Chain::takeDue(std::uint64_t nowMs) {
    // Advancing first lets jobs that arrived by now post their completions, so they can be taken
    // in this same call.
    advanceTo(nowMs);
    if (auto reply = replies_.takeDue(nowMs_)) {
        return reply;
    }
    // Flood messages come only when no queued reply is due. front() is valid because the
    // constructor makes at least one camera.
    return flood_.takeDue(nowMs_, cameras_.front().address());
}

} // namespace camsim
