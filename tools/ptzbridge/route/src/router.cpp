// The router's controllers and its line: who is connected, the events,
// the turns by which the next message goes to the camera, its timeout, and
// the camera lost and back. What comes from the controllers is taken in
// router_controllers.cpp; what comes from the camera in router_replies.cpp.
#include "route/router.h"

#include <algorithm>
#include <utility>

#include "router_bytes.h"
#include "visca/catalogue.h"
#include "visca/reply.h"

namespace ptzbridge::route {

std::string describeEvent(EventKind kind) {
    switch (kind) {
    case EventKind::received: return "received";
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

std::vector<std::pair<std::string_view, std::uint64_t>> namedCounts(const Counts &c) {
    return {{"messages", c.messages},   {"forwarded", c.forwarded},
            {"replies", c.replies},     {"unowned", c.unowned},
            {"garbage", c.garbage},     {"refused", c.refused},
            {"overflow", c.overflow},   {"replies_dropped", c.repliesDropped},
            {"timeouts", c.timeouts},   {"resets", c.resets},
            {"unavailable", c.unavailable}, {"abandoned", c.abandoned}};
}

// The kind tells which way the bytes travelled and so which decoder reads them: a controller's
// message goes through decode, the default through decodeReply. The empty check comes first
// because bridgeReply reads bytes[0], and cameraLost records abandoned sockets with no bytes.
std::string describeBytes(const Event &e) {
    if (e.bytes.empty()) {
        return {};
    }
    switch (e.kind) {
    case EventKind::received:
    case EventKind::forwarded:
    case EventKind::overflow:
    case EventKind::timeout:
    case EventKind::unavailable:
    case EventKind::abandoned:
    case EventKind::garbage: return visca::describe(visca::decode(e.bytes));
    case EventKind::bridgeReply:
        if (e.bytes[0] < 0x80) {
            return "control reply";
        }
        return visca::describeReply(visca::decodeReply(e.bytes));
    default: return visca::describeReply(visca::decodeReply(e.bytes));
    }
}

Router::Router(const RouterOptions &options) : options_(options) {}

// Ids only count up and are not handed out again, so an Origin left on the line or in a socket by
// a departed controller cannot match a newcomer. On a refusal nothing is stored and why holds the
// reason.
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

// Queue and outbox go with the controller, but its message on the line and its sockets stay: when
// the camera answers them, deliver finds no controller and records the reply as undelivered.
// departed_ keeps the last 64 names for such late events.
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

// Fills in what callers leave out: the number of the camera reply in hand while fromCamera runs,
// and the controller's name. The bridge's own messages are recorded with no controller.
void Router::event(Event e) {
    if (inCameraReply_) {
        e.cameraReply = cameraReplies_;
    }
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

const ControllerSetup *Router::setup(ControllerId id) const {
    const auto it = controllers_.find(id);
    return it == controllers_.end() ? nullptr : &it->second.setup;
}

std::vector<Event> Router::takeEvents() { return std::exchange(events_, {}); }
// What is outstanding falls into two groups. The message on the line and the owned sockets were
// already handed over, so their outcome is unknown: they are recorded as abandoned, with no reply
// to the controller. Queued messages were not sent, so each is answered as not executable. away_
// makes a second call do nothing and holds nextForCamera back until cameraBack.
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
    // The views passed to unavailable point into the queue, so it is emptied only after the loop;
    // unavailable itself touches the outbox and the counts, not the queue.
    for (auto &[id, c] : controllers_) {
        for (const Waiting &w : c.queue) {
            unavailable(c, w.origin, w.message.view(), nowMs);
        }
        c.queue.clear();
    }
}

// Prepares an IF_Clear for each camera that a controller's message has gone to, or for camera 1 if
// there is none. With addresses 1 and 3 used, 81 01 00 01 FF and 83 01 00 01 FF go out in turn
// before any queued message. addressed_ is kept, so a later outage clears the same cameras again.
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

// Hands out one message at a time and already treats it as sent, so the caller must send it at
// once: its timeout is running. Nothing more comes until fromCamera takes an answer, advanceTo
// times it out or cameraLost drops it.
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
    // With ids 1, 2 and 5 and 2 served last, the search looks at 5, wraps to 1 and ends with 2, so
    // the last one served gets another turn only when no other has a message waiting.
    for (std::size_t looked = 0; looked < controllers_.size(); ++looked, ++it) {
        if (it == controllers_.end()) {
            it = controllers_.begin();
        }
        if (!it->second.queue.empty()) {
            break;
        }
    }
    // When all queues are empty, the loop's final step leaves the iterator at end() or on a
    // controller already looked at, so both conditions are needed.
    if (it == controllers_.end() || it->second.queue.empty()) {
        return std::nullopt;
    }
    Controller &c = it->second;
    lastServed_ = it->first;
    OnLine line;
    line.waiting = c.queue.front();
    c.queue.pop_front();
    line.sentMs = nowMs;
    // An ACK copies this origin to the socket's owner, so the completion's time is measured from
    // here too.
    line.waiting.origin.sentMs = nowMs;
    const visca::Message &m = line.waiting.message;
    line.camera = visca::headerAddress(m.bytes[0]);
    if (m.bytes[1] == visca::inquiryCategory) {
        line.kind = MessageKind::inquiry;
    } else if ((m.bytes[1] >> 4) == 0x2) {
        // The low half of a cancel's second byte names the socket: 0x21 cancels socket 1.
        // fromCamera compares it with the socket in the error that answers.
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

// Frees the line once its message has gone unanswered for the full timeout: sent at 1000 with a
// limit of 500, it ends at 1500 exactly. The controller gets no reply, only a count and an event.
// The reset comes last because o refers into onLine_.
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

// The same sum as in advanceTo, so a caller that wakes at this time finds the timeout due. A
// command that holds a socket after its ACK has no deadline here.
std::optional<std::uint64_t> Router::nextDeadlineMs() const noexcept {
    if (!onLine_) {
        return std::nullopt;
    }
    return onLine_->sentMs + options_.replyTimeoutMs;
}

} // namespace ptzbridge::route
