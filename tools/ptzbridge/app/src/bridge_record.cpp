/*
 * Turns what the router reports into record lines and writes them to the record file. started
 * keeps the camera's name for later lines, and notice keeps the endpoint a controller connected
 * on. Router events go through one, which picks the side and direction, lets controllerSide,
 * cameraSide or cameraReply fill the common part and adds the bytes through aboutMessage or
 * aboutReply. Endpoints and the last camera reply number carry over between calls, so notices and
 * events have to arrive in the order they happened.
 */
#include "bridge_record.h"

#include "jsontext/json_writer.h"
#include "record/message_name.h"
#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "visca/reply.h"

namespace ptzbridge::app {
namespace {

using route::EventKind;
namespace ip = visca::ip;

std::int64_t asNumber(std::uint64_t n) { return static_cast<std::int64_t>(n); }

// The port at the end of a controller's name ("tcp 127.0.0.1:40312").
std::optional<std::uint64_t> portOf(const std::string &name) {
    const auto colon = name.rfind(':');
    if (colon == std::string::npos || colon + 1 == name.size() || name.size() - colon > 6 ||
        name.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(name.substr(colon + 1));
}

void aboutMessage(record::Line &line, const std::vector<std::uint8_t> &bytes) {
    const visca::Decoded d = visca::decode(bytes);
    line.camera = d.address;
    line.bytes = visca::hexBytes(bytes);
    line.length = bytes.size();
    line.name = record::messageName(bytes, d);
    line.meaning = bytes.empty() ? std::string() : visca::describe(d);
}

void aboutReply(record::Line &line, const std::vector<std::uint8_t> &bytes) {
    line.bytes = visca::hexBytes(bytes);
    line.length = bytes.size();
    // A VISCA reply begins with an address byte whose high bit is set, such as 90 hex. A lower
    // first byte is therefore taken as the payload of a control reply and is not decoded as VISCA.
    if (!bytes.empty() && bytes[0] < 0x80) {
        line.name = "control reply";
        return;
    }
    const visca::Reply r = visca::decodeReply(bytes);
    if (r.address != 0) {
        line.camera = r.address;
    }
    line.name = visca::describeReply(r);
}

} // namespace

record::Line BridgeRecord::controllerSide(const route::Event &e, const char *direction) const {
    record::Line line;
    line.timeMs = e.atMs;
    line.direction = direction;
    if (e.controller) {
        if (const auto it = endpoints_.find(e.name); it != endpoints_.end()) {
            line.endpoint = it->second;
        }
        line.controller = e.name;
        line.controllerPort = portOf(e.name);
    }
    line.sequence = e.sequence;
    line.own.emplace_back("side", std::string("controller"));
    line.own.emplace_back("event", route::describeEvent(e.kind));
    return line;
}

record::Line BridgeRecord::cameraSide(const route::Event &e, const char *direction) const {
    record::Line line;
    line.timeMs = e.atMs;
    line.direction = direction;
    line.endpoint = camera_;
    if (e.controller) {
        line.controller = e.name;
        line.controllerPort = portOf(e.name);
    }
    line.own.emplace_back("side", std::string("camera"));
    line.own.emplace_back("event", route::describeEvent(e.kind));
    // line.sequence is not set on the camera side: the number belongs to the controller's message,
    // so it gets a member of its own.
    if (e.sequence) {
        line.own.emplace_back("controller_sequence", std::int64_t{*e.sequence});
    }
    return line;
}

record::Line BridgeRecord::cameraReply(const route::Event &e) const {
    record::Line line = cameraSide(e, "reply");
    // The line shows the reply as it came from the camera, before it is given to anyone, so what
    // cameraSide filled in about the controller is taken out again. Replacing own as a whole also
    // drops controller_sequence and the event's name, which tells what the router did with the
    // reply.
    line.controller.reset();
    line.controllerPort.reset();
    line.own = {{"side", std::string("camera")},
                {"event", std::string(e.kind == EventKind::cameraGarbage ? "camera-garbage" : "camera-reply")}};
    if (e.cameraMs) {
        line.own.emplace_back("camera_ms", asNumber(*e.cameraMs));
    }
    if (e.cameraReply) {
        line.own.emplace_back("camera_reply", asNumber(*e.cameraReply));
    }
    aboutReply(line, e.bytes);
    return line;
}

void BridgeRecord::ownTraffic(const route::Event &e) {
    // The bridge's own messages are written as the router's own IF_Clears
    // are; their answers are the camera's replies, given to no controller.
    if (e.kind != EventKind::reply) {
        one(e);
        return;
    }
    // Written directly, since one would add a controller-side line for a reply no controller gets.
    record::Line line = cameraReply(e);
    if (!e.detail.empty()) {
        line.own.emplace_back("detail", e.detail);
    }
    put(line);
}

void BridgeRecord::one(const route::Event &e) {
    const auto withDetail = [&](record::Line &line) {
        if (!e.detail.empty()) {
            line.own.emplace_back("detail", e.detail);
        }
    };
    // A camera reply is recorded once, as the line carried it, before what
    // the bridge did with it.
    if (e.cameraReply && *e.cameraReply != lastCameraReply_) {
        lastCameraReply_ = *e.cameraReply;
        put(cameraReply(e));
        if (e.kind == EventKind::cameraGarbage) {
            return;
        }
    }
    switch (e.kind) {
    case EventKind::received:
    case EventKind::garbage:
    case EventKind::overflow: {
        record::Line line = controllerSide(e, "message");
        if (e.payloadType) {
            line.payloadType = record::payloadTypeText(*e.payloadType);
        }
        // An empty payloadType compares unequal, so a message without one takes the other branch.
        // A control command is no VISCA message and is recorded without decoding.
        if (e.payloadType == static_cast<std::uint16_t>(ip::PayloadType::controlCommand)) {
            line.bytes = visca::hexBytes(e.bytes);
            line.length = e.bytes.size();
            line.name = "control command";
        } else {
            aboutMessage(line, e.bytes);
        }
        withDetail(line);
        put(line);
        return;
    }
    case EventKind::forwarded:
    case EventKind::timeout:
    case EventKind::abandoned: {
        record::Line line = cameraSide(e, "message");
        aboutMessage(line, e.bytes);
        if (e.bridgeMs) {
            line.own.emplace_back("bridge_ms", asNumber(*e.bridgeMs));
        }
        if (e.cameraMs) {
            line.own.emplace_back("camera_ms", asNumber(*e.cameraMs));
        }
        withDetail(line);
        put(line);
        return;
    }
    case EventKind::reply:
    case EventKind::unowned:
    case EventKind::undelivered:
    case EventKind::bridgeReply:
    case EventKind::unavailable: {
        record::Line line = controllerSide(e, "reply");
        const std::vector<std::uint8_t> &sent = e.toController.empty() ? e.bytes : e.toController;
        // The payload type is worked out from the first byte: 90 hex gives reply, 01 gives
        // controlReply. It is left out when the event has no sequence number, as there is then no
        // header to speak of.
        if (e.sequence && e.kind != EventKind::undelivered) {
            const bool control = !sent.empty() && sent[0] < 0x80;
            line.payloadType = record::payloadTypeText(
                static_cast<std::uint16_t>(control ? ip::PayloadType::controlReply : ip::PayloadType::reply));
        }
        aboutReply(line, sent);
        if (e.cameraReply) {
            line.own.emplace_back("camera_reply", asNumber(*e.cameraReply));
        }
        withDetail(line);
        put(line);
        return;
    }
    case EventKind::outboxFull: {
        // The reply as it waited to go: over VISCA over IP with its header.
        record::Line line = controllerSide(e, "reply");
        const ip::Datagram d = ip::decodeDatagram(e.bytes);
        // d is used only when the bytes are not a bare message and decoded without fault. The
        // header's sequence number then replaces the event's, and the payload alone is described;
        // otherwise the bytes are described whole.
        if (!ip::isBareMessage(e.bytes) && d.fault == ip::DatagramFault::none) {
            line.sequence = d.header.sequence;
            line.payloadType = record::payloadTypeText(static_cast<std::uint16_t>(d.header.type));
            aboutReply(line, {d.payload.begin(), d.payload.end()});
        } else {
            aboutReply(line, e.bytes);
        }
        withDetail(line);
        put(line);
        return;
    }
    case EventKind::cameraGarbage: return; // recorded above
    }
}

void BridgeRecord::started(const std::string &camera, const std::vector<std::string> &listening,
                           const std::vector<std::uint16_t> &ports) {
    // cameraSide copies this into a line's endpoint, so started has to come before the events.
    camera_ = camera;
    file_.put(jsontext::JsonObject()
                  .add("time_ms", std::int64_t{0})
                  .add("direction", "event")
                  .add("name", "camera")
                  .add("endpoint", camera)
                  .text());
    // ports runs parallel to listening and must be at least as long.
    for (std::size_t i = 0; i < listening.size(); ++i) {
        file_.put(jsontext::JsonObject()
                      .add("time_ms", std::int64_t{0})
                      .add("direction", "event")
                      .add("name", "listening")
                      .add("endpoint", listening[i])
                      .add("port", std::int64_t{ports[i]})
                      .text());
    }
}

void BridgeRecord::events(const route::Router & /*router*/, const std::vector<route::Event> &events) {
    for (const route::Event &e : events) {
        one(e);
    }
    // Endpoints are dropped only now, because the loop above still looks them up for controllers
    // that have just left.
    for (const std::string &gone : leaving_) {
        endpoints_.erase(gone);
    }
    leaving_.clear();
}

void BridgeRecord::notice(const Notice &n, std::uint64_t nowMs) {
    // "on tcp 127.0.0.1:5679": where the controller connected.
    if (n.event == "connected" && n.detail.rfind("on ", 0) == 0) {
        endpoints_[n.controller] = n.detail.substr(3);
    }
    news(nowMs, n.event, n.controller, n.detail);
    if (n.event == "disconnected") {
        leaving_.push_back(n.controller);
    }
}

void BridgeRecord::line(const std::string &event, const std::string &text, std::uint64_t nowMs) {
    news(nowMs, event, {}, text);
}

void BridgeRecord::stopped(const route::Router &router, std::uint64_t nowMs) {
    file_.put(jsontext::JsonObject()
                  .add("time_ms", asNumber(nowMs))
                  .add("direction", "event")
                  .add("name", "stopped")
                  .add("unowned", asNumber(router.unownedReplies()))
                  .add("camera_garbage", asNumber(router.cameraGarbage()))
                  .text());
}

void BridgeRecord::news(std::uint64_t nowMs, const std::string &name, const std::string &controller,
                        const std::string &detail) {
    jsontext::JsonObject o;
    o.add("time_ms", asNumber(nowMs)).add("direction", "event").add("name", name);
    if (!controller.empty()) {
        o.add("controller", controller);
    }
    o.add("detail", detail);
    file_.put(o.text());
}

} // namespace ptzbridge::app
