#include "route/router.h"

#include <algorithm>
#include <utility>

#include "visca/hex.h"
#include "visca/over_ip.h"
#include "visca/reply.h"

namespace ptzbridge::route {
namespace {

namespace ip = visca::ip;

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// The camera address a reply header (z0) names, 0 for none.
std::uint8_t replyAddress(std::uint8_t header) noexcept {
    const auto high = static_cast<std::uint8_t>(header >> 4);
    return (header & 0x0F) == 0 && high >= 0x9 ? static_cast<std::uint8_t>(high - 8) : 0;
}

} // namespace

std::string describeEvent(EventKind kind) {
    switch (kind) {
    case EventKind::forwarded: return "forwarded";
    case EventKind::reply: return "reply";
    case EventKind::unowned: return "unowned";
    case EventKind::bridgeReply: return "bridge-reply";
    case EventKind::garbage: return "garbage";
    case EventKind::overflow: return "overflow";
    case EventKind::outboxFull: return "outbox-full";
    case EventKind::timeout: return "timeout";
    case EventKind::cameraGarbage: return "camera-garbage";
    case EventKind::undelivered: return "undelivered";
    case EventKind::unavailable: return "unavailable";
    case EventKind::abandoned: return "abandoned";
    }
    return "?";
}

Router::Router(const RouterOptions &options) : options_(options) {}

std::optional<ControllerId> Router::add(const ControllerSetup &setup, std::string &why) {
    if (controllers_.size() >= options_.maxControllers) {
        why = "already " + std::to_string(controllers_.size()) + " controllers, the most the bridge takes";
        return std::nullopt;
    }
    const ControllerId id = nextId_++;
    Controller &c = controllers_[id];
    c.setup = setup;
    if (c.setup.camera > visca::highestAddress) {
        c.setup.camera = 0;
    }
    return id;
}

void Router::remove(ControllerId id) {
    const auto it = controllers_.find(id);
    if (it == controllers_.end()) {
        return;
    }
    departed_.emplace_back(id, it->second.setup.name);
    if (departed_.size() > 64) {
        departed_.pop_front();
    }
    controllers_.erase(it);
}

void Router::event(Event e) {
    if (e.controller == bridgeId) {
        e.controller.reset();
    }
    if (e.controller) {
        if (const std::string *n = name(*e.controller)) {
            e.name = *n;
        } else {
            for (const auto &[id, gone] : departed_) {
                if (id == *e.controller) {
                    e.name = gone;
                }
            }
        }
    }
    events_.push_back(std::move(e));
}

std::vector<ControllerId> Router::controllers() const {
    std::vector<ControllerId> ids;
    for (const auto &[id, c] : controllers_) {
        ids.push_back(id);
    }
    return ids;
}

std::deque<std::vector<std::uint8_t>> *Router::outbox(ControllerId id) {
    const auto it = controllers_.find(id);
    return it == controllers_.end() ? nullptr : &it->second.outbox;
}

const Counts *Router::counts(ControllerId id) const {
    const auto it = controllers_.find(id);
    return it == controllers_.end() ? nullptr : &it->second.counts;
}

const std::string *Router::name(ControllerId id) const {
    const auto it = controllers_.find(id);
    return it == controllers_.end() ? nullptr : &it->second.setup.name;
}

std::vector<Event> Router::takeEvents() { return std::exchange(events_, {}); }

void Router::fromController(ControllerId id, std::span<const std::uint8_t> bytes, std::uint64_t nowMs) {
    const auto it = controllers_.find(id);
    if (it == controllers_.end()) {
        return;
    }
    Controller &c = it->second;
    if (c.setup.framing == Framing::datagram) {
        fromDatagram(c, id, bytes, nowMs);
        return;
    }
    for (const std::uint8_t byte : bytes) {
        if (const auto cut = c.splitter.push(byte)) {
            take(c, id, cut->view(), {id, std::nullopt, std::nullopt}, nowMs);
        }
    }
}

void Router::fromDatagram(Controller &c, ControllerId id, std::span<const std::uint8_t> bytes,
                          std::uint64_t nowMs) {
    if (ip::isBareMessage(bytes)) {
        take(c, id, bytes, {id, std::nullopt, std::nullopt}, nowMs);
        return;
    }
    const ip::Datagram d = ip::decodeDatagram(bytes);
    if (d.fault == ip::DatagramFault::unknownType) {
        ++c.counts.refused;
        control(c, id, d.header.sequence, ip::abnormalType, nowMs,
                "payload type " + visca::hexBytes(bytes.first(2)) + " not known");
        return;
    }
    const auto garbage = [&](std::string why) {
        ++c.counts.garbage;
        event({EventKind::garbage, nowMs, id, bytesOf(bytes.first(std::min<std::size_t>(bytes.size(), 24))),
               std::nullopt, std::move(why), {}, {}, {}});
    };
    if (d.fault != ip::DatagramFault::none) {
        garbage(ip::describeFault(d.fault));
        return;
    }
    switch (d.header.type) {
    case ip::PayloadType::command:
    case ip::PayloadType::inquiry:
    case ip::PayloadType::deviceSetting:
        c.lastSequence = d.header.sequence;
        take(c, id, d.payload, {id, d.header.sequence, std::nullopt}, nowMs);
        return;
    case ip::PayloadType::controlCommand:
        if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload) {
            // The bridge keeps each controller's numbers itself: the
            // camera never sees this controller's RESET.
            ++c.counts.resets;
            c.lastSequence.reset();
            control(c, id, d.header.sequence, std::span<const std::uint8_t>(&ip::resetPayload, 1), nowMs,
                    "sequence number reset");
            return;
        }
        ++c.counts.refused;
        control(c, id, d.header.sequence, ip::abnormalType, nowMs,
                "control command " + visca::hexBytes(d.payload) + " not known");
        return;
    case ip::PayloadType::reply:
    case ip::PayloadType::controlReply:
        garbage(ip::describeType(d.header.type) + ", not for a camera");
        return;
    }
}

void Router::take(Controller &c, ControllerId id, std::span<const std::uint8_t> message, Origin origin,
                  std::uint64_t nowMs) {
    // The bridge's own answers come from the address the message was sent
    // to, as a camera's would; a broadcast's from the first camera.
    const std::uint8_t to = message.empty() ? 0 : visca::headerAddress(message[0]);
    const std::uint8_t from = c.setup.camera != 0 || to == 0 || to > visca::highestAddress ? 1 : to;
    const auto refuse = [&](std::uint8_t code, std::string why) {
        ++c.counts.refused;
        answer(c, origin, visca::errorMessage(from, 0, code).view(), nowMs, std::move(why));
    };
    const visca::FrameFault fault = visca::checkFrame(message);
    switch (fault) {
    case visca::FrameFault::none: break;
    case visca::FrameFault::badHeader:
    case visca::FrameFault::noTerminator:
        ++c.counts.garbage;
        event({EventKind::garbage, nowMs, id, bytesOf(message), origin.sequence, visca::describeFault(fault), {},
               {}, {}});
        return;
    case visca::FrameFault::tooLong:
        refuse(visca::messageLengthError, visca::describeFault(fault));
        return;
    default:
        refuse(visca::syntaxError, visca::describeFault(fault));
        return;
    }
    if (message[0] == visca::broadcastHeader) {
        refuse(visca::syntaxError, "a broadcast is not forwarded");
        return;
    }
    visca::Message onLine = visca::Message::of(message);
    if (c.setup.camera != 0) {
        if (to != 1) {
            ++c.counts.garbage;
            event({EventKind::garbage, nowMs, id, bytesOf(message), origin.sequence,
                   "for address " + std::to_string(to) + ", but this controller's camera is address 1", {},
                   {}, {}});
            return;
        }
        onLine.bytes[0] = visca::controllerHeader(c.setup.camera);
    }
    ++c.counts.messages;
    if (away_) {
        unavailable(c, origin, onLine.view(), nowMs);
        return;
    }
    if (c.queue.size() >= options_.queueLimit) {
        ++c.counts.overflow;
        event({EventKind::overflow, nowMs, id, bytesOf(onLine.view()), origin.sequence,
               "queue full (" + std::to_string(options_.queueLimit) + " messages waiting)", {}, {}, {}});
        return;
    }
    c.queue.push_back({onLine, origin, nowMs});
}

void Router::answer(Controller &c, const Origin &origin, std::span<const std::uint8_t> reply, std::uint64_t nowMs,
                    std::string why) {
    std::vector<std::uint8_t> wire =
        origin.sequence ? ip::encodeDatagram(ip::PayloadType::reply, *origin.sequence, reply) : bytesOf(reply);
    event({EventKind::bridgeReply, nowMs, origin.id, bytesOf(reply), origin.sequence, std::move(why), {}, {}, {}});
    push(c, origin.id, std::move(wire), nowMs);
}

void Router::unavailable(Controller &c, const Origin &origin, std::span<const std::uint8_t> message,
                         std::uint64_t nowMs) {
    // From the address the controller sent to, as the camera would answer.
    const std::uint8_t from = c.setup.camera != 0 ? 1 : visca::headerAddress(message[0]);
    const visca::Message reply = visca::errorMessage(from, 0, visca::commandNotExecutable);
    ++c.counts.unavailable;
    event({EventKind::unavailable, nowMs, origin.id, bytesOf(message), origin.sequence,
           "the camera is away: answered " + visca::hexBytes(reply.view()), {}, {}, {}});
    push(c, origin.id,
         origin.sequence ? ip::encodeDatagram(ip::PayloadType::reply, *origin.sequence, reply.view())
                         : bytesOf(reply.view()),
         nowMs);
}

void Router::cameraLost(std::uint64_t nowMs) {
    if (away_) {
        return;
    }
    away_ = true;
    const auto abandon = [&](const Origin &o, std::vector<std::uint8_t> bytes, std::string why) {
        const auto it = controllers_.find(o.id);
        if (it != controllers_.end()) {
            ++it->second.counts.abandoned;
        }
        if (o.id != bridgeId) {
            event({EventKind::abandoned, nowMs, o.id, std::move(bytes), o.sequence, std::move(why), {}, {}, {}});
        }
    };
    if (onLine_) {
        abandon(onLine_->waiting.origin, bytesOf(onLine_->waiting.message.view()),
                "on the line when the camera went away: whether it was carried out is not known");
        onLine_.reset();
    }
    for (std::uint8_t camera = 1; camera <= visca::highestAddress; ++camera) {
        for (std::uint8_t socket = 1; socket < 16; ++socket) {
            if (std::optional<Origin> &owner = owners_[camera][socket]) {
                abandon(*owner, {},
                        "camera " + std::to_string(camera) + " socket " + std::to_string(socket) +
                            ": its completion will not come");
                owner.reset();
            }
        }
    }
    clears_.clear();
    for (auto &[id, c] : controllers_) {
        for (const Waiting &w : c.queue) {
            unavailable(c, w.origin, w.message.view(), nowMs);
        }
        c.queue.clear();
    }
}

void Router::cameraBack(std::uint64_t) {
    if (!away_) {
        return;
    }
    away_ = false;
    clears_.clear();
    for (std::uint8_t camera = 1; camera <= visca::highestAddress; ++camera) {
        if (addressed_[camera] || (camera == 1 && std::find(addressed_.begin(), addressed_.end(), true) ==
                                                      addressed_.end())) {
            clears_.push_back(visca::Message::of({visca::controllerHeader(camera), 0x01, 0x00, 0x01,
                                                  visca::terminator}));
        }
    }
}

void Router::control(Controller &c, ControllerId id, std::uint32_t sequence, std::span<const std::uint8_t> payload,
                     std::uint64_t nowMs, std::string why) {
    event({EventKind::bridgeReply, nowMs, id, bytesOf(payload), sequence, std::move(why), {}, {}, {}});
    push(c, id, ip::encodeDatagram(ip::PayloadType::controlReply, sequence, payload), nowMs);
}

void Router::push(Controller &c, ControllerId id, std::vector<std::uint8_t> bytes, std::uint64_t nowMs) {
    if (c.outbox.size() >= options_.outboxLimit) {
        ++c.counts.repliesDropped;
        event({EventKind::outboxFull, nowMs, id, std::move(bytes), std::nullopt,
               "outbox full (" + std::to_string(options_.outboxLimit) + " replies not taken)", {}, {}, {}});
        return;
    }
    ++c.counts.replies;
    c.outbox.push_back(std::move(bytes));
}

std::optional<visca::Message> Router::nextForCamera(std::uint64_t nowMs) {
    if (onLine_ || away_) {
        return std::nullopt;
    }
    if (!clears_.empty()) {
        OnLine line;
        line.waiting = {clears_.front(), {bridgeId, std::nullopt, nowMs}, nowMs};
        clears_.pop_front();
        line.kind = MessageKind::interfaceClear;
        line.camera = visca::headerAddress(line.waiting.message.bytes[0]);
        line.sentMs = nowMs;
        event({EventKind::forwarded, nowMs, bridgeId, bytesOf(line.waiting.message.view()), std::nullopt,
               "the bridge's own, before anything else now the camera is back", 0, {}, {}});
        onLine_ = line;
        return onLine_->waiting.message;
    }
    if (controllers_.empty()) {
        return std::nullopt;
    }
    // Turns: the first controller after the last one served that has a
    // message waiting, round the ids.
    auto it = controllers_.upper_bound(lastServed_);
    for (std::size_t looked = 0; looked < controllers_.size(); ++looked, ++it) {
        if (it == controllers_.end()) {
            it = controllers_.begin();
        }
        if (!it->second.queue.empty()) {
            break;
        }
    }
    if (it == controllers_.end() || it->second.queue.empty()) {
        return std::nullopt;
    }
    Controller &c = it->second;
    lastServed_ = it->first;
    OnLine line;
    line.waiting = c.queue.front();
    c.queue.pop_front();
    line.sentMs = nowMs;
    line.waiting.origin.sentMs = nowMs;
    const visca::Message &m = line.waiting.message;
    line.camera = visca::headerAddress(m.bytes[0]);
    if (m.bytes[1] == visca::inquiryCategory) {
        line.kind = MessageKind::inquiry;
    } else if ((m.bytes[1] >> 4) == 0x2) {
        line.kind = MessageKind::cancel;
        line.socket = static_cast<std::uint8_t>(m.bytes[1] & 0x0F);
    } else if (m.length == 5 && m.bytes[1] == 0x01 && m.bytes[2] == 0x00 && m.bytes[3] == 0x01) {
        line.kind = MessageKind::interfaceClear;
    }
    addressed_[line.camera] = true;
    ++c.counts.forwarded;
    event({EventKind::forwarded, nowMs, it->first, bytesOf(m.view()), line.waiting.origin.sequence, {},
           nowMs - std::min(nowMs, line.waiting.atMs), {}, {}});
    onLine_ = line;
    return m;
}

void Router::advanceTo(std::uint64_t nowMs) {
    if (onLine_ && nowMs >= onLine_->sentMs + options_.replyTimeoutMs) {
        const Origin &o = onLine_->waiting.origin;
        const auto it = controllers_.find(o.id);
        if (it != controllers_.end()) {
            ++it->second.counts.timeouts;
        }
        event({EventKind::timeout, nowMs, o.id, bytesOf(onLine_->waiting.message.view()), o.sequence,
               "no answer in " + std::to_string(options_.replyTimeoutMs) + " ms", {}, nowMs - onLine_->sentMs, {}});
        onLine_.reset();
    }
}

std::optional<std::uint64_t> Router::nextDeadlineMs() const noexcept {
    if (!onLine_) {
        return std::nullopt;
    }
    return onLine_->sentMs + options_.replyTimeoutMs;
}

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
    if (c.setup.camera != 0 && replyAddress(seen.bytes[0]) != 0) {
        seen.bytes[0] = visca::replyHeader(1);
    }
    event({kind, nowMs, origin.id, bytesOf(reply), origin.sequence, {}, {}, cameraMs, {}});
    push(c, origin.id,
         origin.sequence ? ip::encodeDatagram(ip::PayloadType::reply, *origin.sequence, seen.view())
                         : bytesOf(seen.view()),
         nowMs);
}

void Router::toEveryone(std::uint8_t camera, std::span<const std::uint8_t> reply, bool networkChange,
                        std::uint64_t nowMs) {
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
    std::optional<Origin> &owner = owners_[r.address][r.socket];
    const auto freeLine = [&] { onLine_.reset(); };

    switch (r.kind) {
    case visca::ReplyKind::ack:
        if (mine && onLine_->kind != MessageKind::inquiry && onLine_->kind != MessageKind::cancel) {
            const Origin o = onLine_->waiting.origin;
            owner = o;
            deliver(o, message, nowMs, EventKind::reply);
            freeLine();
            return;
        }
        break;
    case visca::ReplyKind::completion:
        if (r.socket != 0 && owner) {
            const Origin o = *owner;
            owner.reset();
            deliver(o, message, nowMs, EventKind::reply);
            return;
        }
        if (mine && onLine_->kind != MessageKind::cancel) {
            const Origin o = onLine_->waiting.origin;
            if (onLine_->kind == MessageKind::interfaceClear) {
                owners_[r.address] = {};
            }
            deliver(o, message, nowMs, EventKind::reply);
            freeLine();
            return;
        }
        break;
    case visca::ReplyKind::error:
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
    toEveryone(r.address, message, false, nowMs);
}

} // namespace ptzbridge::route
