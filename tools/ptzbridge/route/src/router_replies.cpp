// What the camera answers: each reply to the controller that owns it (the
// sender of the message on the line, the owner of a socket), and a reply
// nobody owns to every controller that may hear it.
#include "route/router.h"

#include <algorithm>

#include "router_bytes.h"
#include "visca/over_ip.h"
#include "visca/reply.h"

namespace ptzbridge::route {
namespace {

namespace ip = visca::ip;

// The camera address a reply header (z0) names, 0 for none.
std::uint8_t replyAddress(std::uint8_t header) noexcept {
    // 90 gives 1 and F0 gives 7; 88 gives 0 because its low half is not zero, and so does 80,
    // whose high half is below 9.
    const auto high = static_cast<std::uint8_t>(header >> 4);
    return (header & 0x0F) == 0 && high >= 0x9 ? static_cast<std::uint8_t>(high - 8) : 0;
}

} // namespace

// Ends in one of three ways: an answer to the bridge's own IF_Clear is only recorded, one whose
// controller has gone is recorded as undelivered, and the rest goes to push.
void Router::deliver(const Origin &origin, std::span<const std::uint8_t> reply, std::uint64_t nowMs,
                     EventKind kind) {
    // The camera's own time: since the message it answers went on the line.
    const std::optional<std::uint64_t> cameraMs =
        origin.sentMs ? std::optional(nowMs - std::min(nowMs, *origin.sentMs)) : std::nullopt;
    if (origin.id == bridgeId) {
        event({kind, nowMs, bridgeId, bytesOf(reply), std::nullopt, "the bridge's own IF_Clear", {}, cameraMs, {}});
        return;
    }
    const auto it = controllers_.find(origin.id);
    if (it == controllers_.end()) {
        event({EventKind::undelivered, nowMs, origin.id, bytesOf(reply), origin.sequence, "controller gone", {},
               cameraMs, {}});
        return;
    }
    Controller &c = it->second;
    visca::Message seen = visca::Message::of(reply);
    // A tied controller knows its camera as address 1, so camera 3's B0 41 FF is passed on as 90
    // 41 FF. A broadcast answer names no address and stays as it is.
    if (c.setup.camera != 0 && replyAddress(seen.bytes[0]) != 0) {
        seen.bytes[0] = visca::replyHeader(1);
    }
    event({kind, nowMs, origin.id, bytesOf(reply), origin.sequence, {}, {}, cameraMs, {}, std::nullopt,
           bytesOf(seen.view())});
    push(c, origin.id,
         origin.sequence ? ip::encodeDatagram(ip::PayloadType::reply, *origin.sequence, seen.view())
                         : bytesOf(seen.view()),
         nowMs);
}

void Router::toEveryone(std::uint8_t camera, std::span<const std::uint8_t> reply, bool networkChange,
                        std::uint64_t nowMs) {
    // Counts the reply once, while counts.unowned below rises for each controller that hears it.
    ++unowned_;
    bool anyone = false;
    for (auto &[id, c] : controllers_) {
        // A controller of one camera hears that camera alone, and never a
        // broadcast answer; a datagram controller never a Network Change.
        if (c.setup.camera != 0 && (camera == 0 || c.setup.camera != camera)) {
            continue;
        }
        if (networkChange && c.setup.framing == Framing::datagram) {
            continue;
        }
        anyone = true;
        ++c.counts.unowned;
        const Origin o{id, c.setup.framing == Framing::datagram ? c.lastSequence : std::nullopt, std::nullopt};
        deliver(o, reply, nowMs, EventKind::unowned);
    }
    if (!anyone) {
        event({EventKind::unowned, nowMs, std::nullopt, bytesOf(reply), std::nullopt, "no controller of its camera",
               {}, {}, {}});
    }
}

void Router::fromCamera(std::span<const std::uint8_t> message, std::uint64_t nowMs) {
    // Each event from here on names this reply.
    struct During {
        bool &flag;
        explicit During(bool &f) : flag(f) { flag = true; }
        During(const During &) = delete;
        During &operator=(const During &) = delete;
        // Runs on each early return below, so that later events do not name this reply.
        ~During() { flag = false; }
    } during(inCameraReply_);
    ++cameraReplies_;
    const visca::Reply r = visca::decodeReply(message);
    const std::vector<std::uint8_t> bytes = bytesOf(message);
    if (r.kind == visca::ReplyKind::malformed) {
        ++cameraGarbage_;
        event({EventKind::cameraGarbage, nowMs, std::nullopt, bytes, std::nullopt, "not a reply", {}, {}, {}});
        return;
    }
    if (r.kind == visca::ReplyKind::broadcast) {
        toEveryone(0, message, false, nowMs);
        return;
    }
    if (r.kind == visca::ReplyKind::networkChange) {
        toEveryone(r.address, message, true, nowMs);
        return;
    }
    const bool mine = onLine_ && onLine_->camera == r.address;
    // A reference into the socket table: the branches below copy the Origin before they reset it
    // or the line, since deliver still needs it.
    std::optional<Origin> &owner = owners_[r.address][r.socket];
    const auto freeLine = [&] { onLine_.reset(); };

    switch (r.kind) {
    case visca::ReplyKind::ack:
        // The ACK moves the message from the line to its socket and frees the line, so another can
        // go out while the command runs. After 90 41 FF, the completion 90 51 FF finds its owner
        // under camera 1, socket 1.
        if (mine && onLine_->kind != MessageKind::inquiry && onLine_->kind != MessageKind::cancel) {
            const Origin o = onLine_->waiting.origin;
            owner = o;
            deliver(o, message, nowMs, EventKind::reply);
            freeLine();
            return;
        }
        break;
    case visca::ReplyKind::completion:
        // A socket's owner comes before the line: this completion ends an earlier command, and the
        // message now on the line keeps waiting.
        if (r.socket != 0 && owner) {
            const Origin o = *owner;
            owner.reset();
            deliver(o, message, nowMs, EventKind::reply);
            return;
        }
        if (mine && onLine_->kind != MessageKind::cancel) {
            const Origin o = onLine_->waiting.origin;
            // IF_Clear empties the camera's sockets, so their owners are forgotten; a later
            // completion there must not go to the controller of an old command.
            if (onLine_->kind == MessageKind::interfaceClear) {
                owners_[r.address] = {};
            }
            deliver(o, message, nowMs, EventKind::reply);
            freeLine();
            return;
        }
        break;
    case visca::ReplyKind::error:
        // This error answers the cancel, but the command's owner must hear it too. When both have
        // the same id and sequence number, one copy is enough. Only commandCancelled frees the
        // socket: after another error its owner stays, so a later completion still finds it.
        if (mine && onLine_->kind == MessageKind::cancel && onLine_->socket == r.socket) {
            const Origin o = onLine_->waiting.origin;
            deliver(o, message, nowMs, EventKind::reply);
            if (owner) {
                const Origin held = *owner;
                if (r.errorCode == visca::commandCancelled) {
                    owner.reset();
                }
                if (held.id != o.id || held.sequence != o.sequence) {
                    deliver(held, message, nowMs, EventKind::reply);
                }
            }
            freeLine();
            return;
        }
        if (r.socket != 0 && owner) {
            const Origin o = *owner;
            owner.reset();
            deliver(o, message, nowMs, EventKind::reply);
            return;
        }
        // An error without an owned socket, such as the syntax error 90 60 02 FF, answers the
        // message on the line.
        if (mine) {
            const Origin o = onLine_->waiting.origin;
            deliver(o, message, nowMs, EventKind::reply);
            freeLine();
            return;
        }
        break;
    default:
        break;
    }
    // Reached when neither a socket nor the line claims the reply, for example an inquiry's answer
    // that comes after advanceTo has freed the line.
    toEveryone(r.address, message, false, nowMs);
}

} // namespace ptzbridge::route
