// What a datagram carries (udp_endpoint.h): a bare message or one behind
// the header, its sequence number, a re-send, a RESET; and whether its
// sender is still heard.
#include "udp_endpoint.h"

#include "camsim_app/fault_stage.h"
#include "visca/frame.h"

namespace camsim::app::udp {

// Sorts a datagram in a fixed order: refused peer, bare message, raw port, header faults, then
// payload type. Each test relies on the ones before it, and every branch returns, so a datagram
// takes exactly one path. Only messages for the camera end up in `in`; everything else leaves just
// notes or an answer.
void UdpEndpoint::handle(std::span<const std::uint8_t> bytes, const netio::Address &from, std::vector<Incoming> &in,
            Notes &notes, Touched touched) {
    const std::string sender = netio::formatAddress(from);
    const std::uint32_t peer = peerIndex(from);
    if (peer == refusedPeer) {
        refuseController(from, notes);
        return;
    }
    // Tested before the port kind, because a bare message is taken on either kind of port; on a
    // header port it is noted against the rule but still passed on. It has no sequence number, so
    // its tag carries 0 with the third field true.
    if (ip::isBareMessage(bytes)) {
        if (heard(peer, notes, touched)) {
            const std::uint64_t tag = tagOf({peer, 0, true, ip::PayloadType::command, touched.copy});
            if (!touched.copy && !rawPort_) {
                notes.rule(tag, Rule::bareOnHeaderPort, shown(bytes),
                           ::cards::bareOnHeaderPort(socket_.localAddress().port));
            }
            in.push_back(incoming(bytes, tag, touched));
        }
        return;
    }
    // Bare messages have already returned, so whatever reaches a raw port here cannot be used.
    if (rawPort_) {
        drop(sender, "not a bare VISCA message (8x ... FF): this port takes raw VISCA, no header", notes);
        return;
    }
    const ip::Datagram d = ip::decodeDatagram(bytes);
    if (d.fault == ip::DatagramFault::unknownType) {
        const std::string type = visca::hexBytes(bytes.first(2));
        if (!touched.copy) {
            notes.rule(tagOf({peer, d.header.sequence, false}), Rule::unknownPayloadType, shown(bytes),
                       ::cards::unknownPayloadType(bytes), IpHeader{d.header.sequence, type});
        }
        refuse(from, d.header.sequence, ip::abnormalType, "payload type " + type + " not known", notes);
        return;
    }
    if (d.fault != ip::DatagramFault::none) {
        // The tag uses sequence 0, as for a bare message, instead of a number from a faulty
        // header. A duplicated copy is still noted, but without the rule, so one bad datagram does
        // not count twice.
        notes.rule(tagOf({peer, 0, true}), touched.copy ? std::nullopt : std::optional(Rule::headerLength), shown(bytes),
                   ::cards::headerLength(d, bytes.size()).value_or(ip::describeFault(d.fault)));
        drop(sender, ip::describeFault(d.fault) + ": " + visca::hexBytes(bytes.first(std::min<std::size_t>(bytes.size(), 24))),
             notes);
        return;
    }
    switch (d.header.type) {
    case ip::PayloadType::command:
    case ip::PayloadType::inquiry:
    case ip::PayloadType::deviceSetting:
        takeMessage(d, peer, in, notes, touched);
        return;
    case ip::PayloadType::controlCommand:
        takeControl(d, from, sender, notes);
        return;
    case ip::PayloadType::reply:
    case ip::PayloadType::controlReply:
        drop(sender, ip::describeType(d.header.type) + ", not for a camera", notes);
        return;
    }
}

std::span<const std::uint8_t> UdpEndpoint::shown(std::span<const std::uint8_t> bytes) {
    // The extra byte keeps an overlong message recognisable after the cut: longestFrame + 5 bytes
    // become longestFrame + 1, still more than a frame may have.
    return bytes.first(std::min(bytes.size(), visca::longestFrame + 1));
}

// Copies the bytes, so the entry does not depend on the receive buffer. The size stored beside
// them is the full one, before the cut, and both fault marks can be set together.
Incoming UdpEndpoint::incoming(std::span<const std::uint8_t> bytes, std::uint64_t tag, Touched touched) {
    const auto kept = shown(bytes);
    return {{kept.begin(), kept.end()},
            tag,
            bytes.size(),
            (touched.copy ? markOf(FaultKind::duplicate) : 0u) | (touched.reordered ? markOf(FaultKind::reorder) : 0u),
            0};
}

void UdpEndpoint::takeMessage(const ip::Datagram &d, std::uint32_t peer, std::vector<Incoming> &in, Notes &notes,
                 Touched touched) {
    if (!heard(peer, notes, touched)) {
        return;
    }
    Peer &p = peers_[peer];
    const netio::Address &from = p.address;
    const std::uint32_t sequence = d.header.sequence;
    const std::uint64_t tag = tagOf({peer, sequence, false, d.header.type, touched.copy});
    // A copy made by the duplicate fault skips the re-send and order checks and leaves p.last and
    // the expected number as they were.
    if (touched.copy) {
        in.push_back(incoming(d.payload, tag, touched));
        return;
    }
    // A re-send must match in number, type and payload; the four-iterator std::equal also compares
    // lengths. The same number with another payload goes on to the order check.
    if (p.last && p.last->sequence == sequence && p.last->type == d.header.type &&
        std::equal(p.last->payload.begin(), p.last->payload.end(), d.payload.begin(), d.payload.end())) {
        // Goes to recordOnly and not to `in`, so a re-sent command is not carried out twice.
        notes.recordOnly.push_back(incoming(d.payload, tag, touched));
        if (p.last->done) {
            ++dropped_;
            notes.add("sequence number " + std::to_string(sequence) + " from " + netio::formatAddress(from) +
                      " sent again, already carried out: answered " + visca::hexBytes(ip::abnormalSequence));
            sendTo(from, ip::encodeDatagram(ip::PayloadType::controlReply, sequence, ip::abnormalSequence), notes);
        } else {
            notes.add("sequence number " + std::to_string(sequence) + " from " + netio::formatAddress(from) +
                      " sent again before its answers: they are still to come");
        }
        return;
    }
    // After the re-send test, so that a repeat is not noted again, and before the order check, so
    // that a message refused there has still had its header checked.
    checkHeader(d, peer, tag, notes);
    // Read before accept(), which may move it on; the order text and p.last both need the earlier
    // value.
    const auto expected = p.sequence.expected();
    if (!p.sequence.accept(sequence)) {
        const std::string order = ::cards::sequenceOrder(sequence, expected);
        const bool excused = touched.reordered || p.lostIn;
        if (!excused) {
            notes.rule(tag, Rule::sequenceOrder, d.payload, order, IpHeader{sequence, typeText(d.header.type)});
        }
        // Returns before p.last is replaced, so a refused message is not remembered and sending it
        // again does not count as a re-send.
        if (strict_ && !excused) {
            refuse(from, sequence, ip::abnormalSequence, order, notes);
            return;
        }
        // The number is taken: the order goes on from it (a datagram held
        // back does not take the order back).
        if (!touched.reordered || !expected || sequence - *expected < 0x80000000u) {
            // accept() has just turned this number down, so the order is cleared before it is
            // offered again. The unsigned difference tells ahead from behind across the wrap: with
            // 10 expected, a reordered 12 gives 2 and is taken, while 8 gives 0xFFFFFFFE and
            // leaves the order alone.
            p.sequence.reset();
            p.sequence.accept(sequence);
        }
    }
    // An earlier loss excuses a gap only up to the next message taken.
    p.lostIn = false;
    p.last = LastTaken{sequence, d.header.type, {d.payload.begin(), d.payload.end()}, false, expected};
    in.push_back(incoming(d.payload, tag, touched));
}

void UdpEndpoint::checkHeader(const ip::Datagram &d, std::uint32_t peer, std::uint64_t tag, Notes &notes) {
    Peer &p = peers_[peer];
    const IpHeader header{d.header.sequence, typeText(d.header.type)};
    // headed is set just below, so a peer that starts without a RESET is noted at its first
    // checked message and not at each one after.
    if (!p.headed && !p.reset) {
        notes.rule(tag, Rule::noReset, d.payload, std::string(::cards::noResetDetail), header);
    }
    p.headed = true;
    if (const auto mismatch = ::cards::payloadTypeMismatch(d.header.type, d.payload)) {
        notes.rule(tag, Rule::payloadTypeMismatch, d.payload, *mismatch, header);
    }
}

void UdpEndpoint::takeControl(const ip::Datagram &d, const netio::Address &from, const std::string &sender, Notes &notes) {
    // While the camera is away the restart is recorded, but the peer's sequence state stays
    // untouched and no reply goes out.
    if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload && away_) {
        notes.restarts.push_back("udp " + netio::formatAddress(from));
        notes.add("sequence number reset by " + sender + " not answered: the camera is away");
        return;
    }
    if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload) {
        Peer &p = peers_[peerIndex(from)];
        p.sequence.reset();
        p.reset = true;
        // Without this, a message after the RESET with the same number, type and payload as the
        // last one would pass for a re-send and not be carried out.
        p.last.reset();
        notes.restarts.push_back("udp " + netio::formatAddress(from));
        notes.add("sequence number reset by " + sender + " (sequence " + std::to_string(d.header.sequence) + ")");
        sendTo(from,
               ip::encodeDatagram(ip::PayloadType::controlReply, d.header.sequence,
                                  std::span<const std::uint8_t>(&ip::resetPayload, 1)),
               notes);
        return;
    }
    drop(sender, "control command " + visca::hexBytes(d.payload) + " not known", notes);
}

// Called once for each bare or headed message, copies included, before it is queued. The message
// that brings lastHeard is itself still taken; only deaf turns one away.
bool UdpEndpoint::heard(std::uint32_t peer, Notes &notes, Touched touched) {
    Peer &p = peers_[peer];
    const Hearing hearing = hear(faults_, p.messages, "udp " + netio::formatAddress(p.address), touched.copy);
    if (hearing == Hearing::lastHeard) {
        notes.add(netio::formatAddress(p.address) + " is not heard after " + std::to_string(p.messages) +
                  " messages (disconnect-after)");
    }
    return hearing != Hearing::deaf;
}

} // namespace camsim::app::udp
