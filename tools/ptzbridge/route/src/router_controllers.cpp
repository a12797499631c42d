// What the controllers send: a stream cut into messages, a datagram's
// VISCA-over-IP header read, a message checked and queued for the line or
// refused with the bridge's own answer, and the control replies.
#include "route/router.h"

#include <algorithm>

#include "router_bytes.h"
#include "visca/catalogue.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "visca/reply.h"

namespace ptzbridge::route {
namespace {

namespace ip = visca::ip;

} // namespace

// A datagram controller must hand in one whole datagram per call. A stream may come in pieces: the
// splitter keeps an unfinished message between calls. Stream messages have no sequence number,
// which later makes their replies go out without an IP header.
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

// A bare VISCA message is taken without a sequence number and is therefore answered bare. One with
// a header is taken under its number, which its replies repeat.
void Router::fromDatagram(Controller &c, ControllerId id, std::span<const std::uint8_t> bytes,
                          std::uint64_t nowMs) {
    if (ip::isBareMessage(bytes)) {
        take(c, id, bytes, {id, std::nullopt, std::nullopt}, nowMs);
        return;
    }
    const ip::Datagram d = ip::decodeDatagram(bytes);
    // Tested ahead of the other faults because this one gets an answer; the rest are only counted
    // and recorded. The type is rebuilt high byte first: 01 7F becomes 0x017F.
    if (d.fault == ip::DatagramFault::unknownType) {
        ++c.counts.refused;
        control(c, id, d.header.sequence, ip::abnormalType, nowMs,
                "payload type " + visca::hexBytes(bytes.first(2)) + " not known",
                static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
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
        // toEveryone sends unowned replies to this controller under this number. It is stored
        // before the message is checked, so a refused message moves it too.
        c.lastSequence = d.header.sequence;
        take(c, id, d.payload, {id, d.header.sequence, std::nullopt}, nowMs,
             static_cast<std::uint16_t>(d.header.type));
        return;
    case ip::PayloadType::controlCommand: {
        // Received as sent, though it is no VISCA message: the bridge
        // answers it itself.
        Event received{EventKind::received, nowMs, id, bytesOf(d.payload), d.header.sequence, {}, {}, {}, {}};
        received.payloadType = static_cast<std::uint16_t>(d.header.type);
        event(std::move(received));
        if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload) {
            // The bridge keeps each controller's numbers itself: the
            // camera never sees this controller's RESET.
            ++c.counts.resets;
            // Until the next numbered message, an unowned reply goes to this controller without a
            // header. The answer to the RESET still repeats the RESET's own number.
            c.lastSequence.reset();
            control(c, id, d.header.sequence, std::span<const std::uint8_t>(&ip::resetPayload, 1), nowMs,
                    "sequence number reset", static_cast<std::uint16_t>(d.header.type));
            return;
        }
        ++c.counts.refused;
        control(c, id, d.header.sequence, ip::abnormalType, nowMs,
                "control command " + visca::hexBytes(d.payload) + " not known",
                static_cast<std::uint16_t>(d.header.type));
        return;
    }
    case ip::PayloadType::reply:
    case ip::PayloadType::controlReply:
        garbage(ip::describeType(d.header.type) + ", not for a camera");
        return;
    }
}

// The order of the steps matters: the received event comes first, whatever follows; then the
// frame, broadcasts, the address, the camera's presence and the room in the queue. Only a message
// that passes them all is queued for nextForCamera. counts.messages rises before the last two, so
// it includes messages answered as unavailable or dropped by overflow.
void Router::take(Controller &c, ControllerId id, std::span<const std::uint8_t> message, Origin origin,
                  std::uint64_t nowMs, std::optional<std::uint16_t> payloadType) {
    // The bridge's own answers come from the address the message was sent
    // to, as a camera's would; a broadcast's from the first camera.
    const std::uint8_t to = message.empty() ? 0 : visca::headerAddress(message[0]);
    // A controller not tied to a camera that sent to 83 gets its refusal from camera 3, header B0;
    // a tied one is answered from address 1, header 90, the only address it may use.
    const std::uint8_t from = c.setup.camera != 0 || to == 0 || to > visca::highestAddress ? 1 : to;
    const auto refuse = [&](std::uint8_t code, std::string why) {
        ++c.counts.refused;
        answer(c, origin, visca::errorMessage(from, 0, code).view(), nowMs, std::move(why));
    };
    Event received{EventKind::received, nowMs, id, bytesOf(message), origin.sequence, {}, {}, {}, {}};
    received.payloadType = payloadType;
    event(std::move(received));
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
    // Broadcasts end here: the bridge answers or refuses them and none reaches the queue, so no
    // controller can renumber or clear the whole shared chain with one.
    if (message[0] == visca::broadcastHeader) {
        std::string why;
        const auto reply = chainAnswer(c, message, why);
        if (!reply) {
            refuse(visca::syntaxError, std::move(why));
            return;
        }
        ++c.counts.messages;
        answer(c, origin, reply->view(), nowMs, std::move(why));
        return;
    }
    // A copy, since the header may change: for a controller tied to camera 3, 81 becomes 83 here,
    // and deliver turns the reply's B0 back into 90.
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
    // Comes before the queue test, so nothing is queued while the camera is away and cameraBack
    // finds the queues empty.
    if (away_) {
        unavailable(c, origin, onLine.view(), nowMs);
        return;
    }
    // The limit holds for each controller alone, so a busy one takes no room from the others. The
    // new message is dropped, and its sender gets no reply.
    if (c.queue.size() >= options_.queueLimit) {
        ++c.counts.overflow;
        event({EventKind::overflow, nowMs, id, bytesOf(onLine.view()), origin.sequence,
               "queue full (" + std::to_string(options_.queueLimit) + " messages waiting)", {}, {}, {}});
        return;
    }
    c.queue.push_back({onLine, origin, nowMs});
}

void Router::setChainLength(std::uint8_t cameras) {
    if (cameras >= 1 && cameras <= visca::highestAddress) {
        chainLength_ = cameras;
    }
}

// why is set on both paths: as the reason for the refusal that take sends when nothing is
// returned, or as the note in the answer's event. Nothing in the router changes.
std::optional<visca::Message> Router::chainAnswer(const Controller &c, std::span<const std::uint8_t> message,
                                                  std::string &why) const {
    if (!c.setup.serial) {
        why = "a broadcast is not forwarded from an IP controller";
        return std::nullopt;
    }
    const visca::Decoded d = visca::decode(message);
    if (d.fault != visca::FrameFault::none || !visca::isBroadcast(*d.row)) {
        why = "a broadcast other than Address Set and IF_Clear is not forwarded";
        return std::nullopt;
    }
    if (d.row->op == visca::Op::interfaceClearAll) {
        why = "IF_Clear to all, answered by the bridge: the cameras are shared, their sockets stay as they are";
        return visca::Message::of(message);
    }
    if (d.fields.get('p') != 1) {
        why = "Address Set from address " + std::to_string(d.fields.get('p')) + " is not forwarded: the chain's "
              "addresses start at 1";
        return std::nullopt;
    }
    // A controller tied to one camera sees a chain of one and gets 88 30 02 FF. The others get the
    // known length plus one, the next free address: three cameras give 88 30 04 FF.
    const std::optional<std::uint8_t> cameras = c.setup.camera != 0 ? std::optional<std::uint8_t>(1) : chainLength_;
    if (!cameras) {
        why = "Address Set is not forwarded, and the length of the chain is not known";
        return std::nullopt;
    }
    why = "Address Set, answered by the bridge for a chain of " + std::to_string(*cameras) +
          ": the cameras keep their addresses";
    return visca::Message::of(
        {visca::broadcastHeader, 0x30, static_cast<std::uint8_t>(*cameras + 1), visca::terminator});
}

// The sequence number decides the form: with one, the reply is wrapped in a header that repeats
// it; without one, it goes bare. The event holds the bare reply either way and is recorded before
// push, so an outbox-full event would follow it.
void Router::answer(Controller &c, const Origin &origin, std::span<const std::uint8_t> reply, std::uint64_t nowMs,
                    std::string why) {
    std::vector<std::uint8_t> wire =
        origin.sequence ? ip::encodeDatagram(ip::PayloadType::reply, *origin.sequence, reply) : bytesOf(reply);
    event({EventKind::bridgeReply, nowMs, origin.id, bytesOf(reply), origin.sequence, std::move(why), {}, {}, {},
           std::nullopt, bytesOf(reply)});
    push(c, origin.id, std::move(wire), nowMs);
}

// The message already carries the header for the line, so a controller tied to camera 4 must be
// answered from address 1 (90), not from the 84 seen here. cameraLost calls this for queued
// messages, take for those that arrive during the outage.
void Router::unavailable(Controller &c, const Origin &origin, std::span<const std::uint8_t> message,
                         std::uint64_t nowMs) {
    // From the address the controller sent to, as the camera would answer.
    const std::uint8_t from = c.setup.camera != 0 ? 1 : visca::headerAddress(message[0]);
    const visca::Message reply = visca::errorMessage(from, 0, visca::commandNotExecutable);
    ++c.counts.unavailable;
    event({EventKind::unavailable, nowMs, origin.id, bytesOf(message), origin.sequence,
           "the camera is away: answered " + visca::hexBytes(reply.view()), {}, {}, {}, std::nullopt,
           bytesOf(reply.view())});
    push(c, origin.id,
         origin.sequence ? ip::encodeDatagram(ip::PayloadType::reply, *origin.sequence, reply.view())
                         : bytesOf(reply.view()),
         nowMs);
}

// Only fromDatagram calls this, so the header is added without a look at the framing. requestType
// is the request's type and goes into the event alone.
void Router::control(Controller &c, ControllerId id, std::uint32_t sequence, std::span<const std::uint8_t> payload,
                     std::uint64_t nowMs, std::string why, std::uint16_t requestType) {
    Event e{EventKind::bridgeReply, nowMs, id, bytesOf(payload), sequence, std::move(why), {}, {}, {}};
    e.payloadType = requestType;
    e.toController = bytesOf(payload);
    event(std::move(e));
    push(c, id, ip::encodeDatagram(ip::PayloadType::controlReply, sequence, payload), nowMs);
}

} // namespace ptzbridge::route
