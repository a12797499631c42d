// VISCA over IP: one message per datagram behind the 8-byte header, or a
// bare VISCA message (8x ... FF) with none, both on the one port. Each reply
// goes to the address and port its message came from, with the message's
// sequence number behind the header, or bare when the message came bare.
// A datagram with a bad header or length, or one that is not for a camera,
// is dropped and counted, never answered; an unknown payload type, and with
// --strict-sequence a number out of order, is answered with a control reply
// (0F 02, 0F 01), counted, and not carried out.
//
// The network's faults act here, on every datagram either way: loss,
// duplicate and reorder (a datagram held back until the next one in its
// direction has passed, or holdMs at most), reply-port (replies to another
// port of the sender's address) and disconnect-after (a sender is no longer
// heard after that many messages).
#include <algorithm>
#include <chrono>
#include <optional>

#include "visca/frame.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "endpoint.h"
#include "netio/socket.h"

namespace camsim::app {
namespace {

namespace ip = visca::ip;

// A reply's way back, kept in its message's tag: the sender's slot, the
// sequence number to answer with, whether the message came bare, its
// payload type, and whether it is a copy camsim's duplicate fault made
// (so that the copy's replies are told apart from the original's).
struct Route {
    std::uint32_t peer = 0;
    std::uint32_t sequence = 0;
    bool bare = false;
    ip::PayloadType type = ip::PayloadType::command;
    bool copy = false;
};

// Below the endpoint's byte of the loop's tags (endpoint.h); the peer's
// slot takes bits 32 to 39.
constexpr std::uint64_t bareBit = std::uint64_t{1} << 55;
constexpr std::uint64_t copyBit = std::uint64_t{1} << 54;
constexpr unsigned typeShift = 40;
constexpr std::uint64_t peerMask = 0xFF;

constexpr ip::PayloadType typeCodes[] = {ip::PayloadType::command, ip::PayloadType::inquiry,
                                         ip::PayloadType::deviceSetting};

std::uint64_t tagOf(const Route &r) {
    std::uint64_t type = 0;
    for (std::uint64_t i = 0; i < std::size(typeCodes); ++i) {
        type = typeCodes[i] == r.type ? i : type;
    }
    return (r.bare ? bareBit : 0) | (r.copy ? copyBit : 0) | (type << typeShift) |
           ((std::uint64_t{r.peer} & peerMask) << 32) | r.sequence;
}

Route routeOf(std::uint64_t tag) {
    return {static_cast<std::uint32_t>((tag >> 32) & peerMask), static_cast<std::uint32_t>(tag & 0xFFFFFFFFu),
            (tag & bareBit) != 0, typeCodes[std::min<std::uint64_t>((tag >> typeShift) & 3, 2)],
            (tag & copyBit) != 0};
}

std::string typeText(ip::PayloadType type) {
    const auto code = static_cast<std::uint16_t>(type);
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
    return visca::hexBytes(bytes);
}

// What camsim's faults did to a datagram on its way in.
struct Touched {
    bool copy = false;
    bool reordered = false;
};

// A datagram on its way, in or out.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    netio::Address peer; // where it came from, or where it goes
};

class UdpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostPeers = 64;
    // An IP camera's limit (--profile ip-camera): 5 controllers at once.
    static constexpr std::size_t ipCameraControllers = 5;
    static constexpr std::uint32_t refusedPeer = 0xFFFFFFFFu;
    static constexpr int datagramsPerWait = 64;
    // The longest a reordered datagram is held back.
    static constexpr std::uint64_t holdMs = 20;

    explicit UdpEndpoint(Faults &faults) : faults_(faults) {}

    bool open(const Options &options, const Listen &o, std::string &error) {
        strict_ = options.strictSequence;
        const Profile profile = profileOf(options);
        rawPort_ = profile == Profile::rawPort;
        mostControllers_ = profile == Profile::ipCamera ? ipCameraControllers : mostPeers;
        netio::Address address;
        if (!netio::startup(error) || !netio::resolve(o.host, o.port, address, error)) {
            return false;
        }
        socket_ = netio::bindUdp(address, error);
        return socket_.valid();
    }

    std::string where() const override { return "udp " + netio::formatAddress(socket_.localAddress()); }
    std::uint64_t dropped() const override { return dropped_; }
    std::optional<std::uint16_t> port() const override { return socket_.localAddress().port; }

    Controller controller(std::uint64_t tag) const override {
        const Route route = routeOf(tag);
        if (route.peer >= peers_.size()) {
            return {"udp sender " + std::to_string(route.peer), {}, {}, {}, true};
        }
        const netio::Address &a = peers_[route.peer].address;
        Controller c{"udp " + netio::formatAddress(a), a.port, std::nullopt, std::nullopt, true};
        if (!route.bare) {
            c.sequence = route.sequence;
            c.payloadType = typeText(route.type);
        }
        return c;
    }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override {
        netio::Socket *const sockets[] = {&socket_};
        for (int i = 0; i < datagramsPerWait; ++i) {
            std::vector<bool> ready;
            if (!netio::waitReadable(sockets, i == 0 ? std::min(timeoutMs, msUntilHeld()) : 0, ready, error)) {
                return false;
            }
            if (!ready[0]) {
                break;
            }
            take(in, notes);
        }
        releaseHeld(in, notes);
        return true;
    }

    // A datagram per reply, as VISCA over IP carries one message in each.
    void send(std::span<TimedReply> replies, Notes &notes) override {
        for (TimedReply &r : replies) {
            const Route route = routeOf(r.tag);
            if (route.peer >= peers_.size()) {
                continue;
            }
            Peer &peer = peers_[route.peer];
            if (!route.bare && !route.copy && peer.last && peer.last->sequence == route.sequence) {
                const visca::Reply reply = visca::decodeReply(r.message.view());
                peer.last->done = peer.last->done || reply.kind == visca::ReplyKind::completion ||
                                  reply.kind == visca::ReplyKind::error;
            }
            if (route.bare) {
                r.marks |= sendTo(peer.address, r.message.view(), notes);
            } else {
                r.marks |= sendTo(peer.address,
                                  ip::encodeDatagram(ip::PayloadType::reply, route.sequence, r.message.view()), notes);
            }
        }
    }

    void away(bool away, bool, Notes &) override { away_ = away; }

    void restarted() override {
        for (Peer &p : peers_) {
            p.sequence.reset();
            p.last.reset();
        }
    }

    // The order goes back to where it stood, so that the re-send is the
    // number expected.
    void notTaken(std::uint64_t tag) override {
        const Route route = routeOf(tag);
        if (route.bare || route.peer >= peers_.size()) {
            return;
        }
        Peer &p = peers_[route.peer];
        if (p.last && p.last->sequence == route.sequence) {
            p.sequence.reset();
            if (p.last->expectedBefore) {
                p.sequence.accept(*p.last->expectedBefore - 1u); // unsigned: 0 wraps to FFFFFFFF
            }
            p.last.reset();
        }
    }

    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    // The last message a sender's number was accepted for, so that a
    // re-send of it is answered as a camera answers one.
    struct LastTaken {
        std::uint32_t sequence = 0;
        ip::PayloadType type = ip::PayloadType::command;
        std::vector<std::uint8_t> payload;
        bool done = false; // its completion, answer or error has left
        std::optional<std::uint32_t> expectedBefore; // the order as it stood before it
    };

    struct Peer {
        netio::Address address;
        ip::SequenceCheck sequence;
        std::uint32_t messages = 0; // taken from it, for disconnect-after
        std::optional<LastTaken> last;
        bool lostIn = false;        // a fault lost a datagram of it: the next number may jump
        bool reset = false;         // it has sent a RESET
        bool headed = false;        // it has sent a message with the header
    };

    struct Held {
        Datagram datagram;
        std::uint64_t sinceMs = 0;
    };


    bool chance(FaultKind kind, std::uint32_t ppm) {
        return faults_.settings.has(kind) && faults_.chance.happens(ppm);
    }
    void met(FaultKind kind, const netio::Address &peer) { faults_.log.met(kind, "udp " + netio::formatAddress(peer)); }

    int msUntilHeld() const {
        std::optional<std::uint64_t> since;
        for (const std::optional<Held> *held : {&heldIn_, &heldOut_}) {
            if (*held && (!since || (*held)->sinceMs < *since)) {
                since = (*held)->sinceMs;
            }
        }
        if (!since) {
            return 1 << 30;
        }
        const std::uint64_t now = nowMs();
        return *since + holdMs <= now ? 0 : static_cast<int>(*since + holdMs - now);
    }

    // A datagram held back for holdMs goes on even when none came after it.
    void releaseHeld(std::vector<Incoming> &in, Notes &notes) {
        const std::uint64_t now = nowMs();
        if (heldIn_ && heldIn_->sinceMs + holdMs <= now) {
            const Datagram d = std::move(heldIn_->datagram);
            heldIn_.reset();
            handle(d.bytes, d.peer, in, notes);
        }
        if (heldOut_ && heldOut_->sinceMs + holdMs <= now) {
            const Datagram d = std::move(heldOut_->datagram);
            heldOut_.reset();
            transmit(d, notes);
        }
    }

    // A datagram received: the network's faults, then what it carries.
    void take(std::vector<Incoming> &in, Notes &notes) {
        std::uint8_t buffer[1024];
        netio::Address from;
        std::string error;
        const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
        if (n < 0) {
            notes.add(error);
            return;
        }
        if (static_cast<std::size_t>(n) > sizeof buffer) {
            drop(netio::formatAddress(from), std::to_string(n) + " bytes, longer than any message", notes);
            return;
        }
        Datagram d{{buffer, buffer + n}, from};
        if (chance(FaultKind::loss, faults_.settings.lossPpm)) {
            met(FaultKind::loss, from);
            lostOnTheWay(d, notes);
            return;
        }
        if (!heldIn_ && chance(FaultKind::reorder, faults_.settings.reorderPpm)) {
            met(FaultKind::reorder, from);
            heldIn_ = Held{std::move(d), nowMs()};
            return;
        }
        const bool twice = chance(FaultKind::duplicate, faults_.settings.duplicatePpm);
        // One that overtakes a datagram held back is as much out of place.
        const bool overtook = heldIn_.has_value();
        handle(d.bytes, from, in, notes, {false, overtook});
        if (twice) {
            met(FaultKind::duplicate, from);
            handle(d.bytes, from, in, notes, {true, overtook});
        }
        if (heldIn_) {
            const Datagram held = std::move(heldIn_->datagram);
            heldIn_.reset();
            handle(held.bytes, held.peer, in, notes, {false, true});
        }
    }

    // A datagram the loss fault took: recorded as lost, and the sender's
    // next number may jump over it.
    void lostOnTheWay(const Datagram &d, Notes &notes) {
        const std::uint32_t peer = peerIndex(d.peer);
        if (peer == refusedPeer) {
            return;
        }
        peers_[peer].lostIn = true;
        std::span<const std::uint8_t> message = d.bytes;
        Route route{peer, 0, true};
        if (!ip::isBareMessage(d.bytes)) {
            const ip::Datagram decoded = ip::decodeDatagram(d.bytes);
            if (decoded.fault != ip::DatagramFault::none) {
                return;
            }
            message = decoded.payload;
            route = {peer, decoded.header.sequence, false, decoded.header.type};
        }
        Incoming lost = incoming(message, tagOf(route));
        lost.marks = markOf(FaultKind::loss);
        notes.recordOnly.push_back(std::move(lost));
    }

    // What one datagram carries.
    void handle(std::span<const std::uint8_t> bytes, const netio::Address &from, std::vector<Incoming> &in,
                Notes &notes, Touched touched = {}) {
        const std::string sender = netio::formatAddress(from);
        const std::uint32_t peer = peerIndex(from);
        if (peer == refusedPeer) {
            refuseController(from, notes);
            return;
        }
        if (ip::isBareMessage(bytes)) {
            if (heard(peer, notes, touched)) {
                const std::uint64_t tag = tagOf({peer, 0, true, ip::PayloadType::command, touched.copy});
                if (!touched.copy && !rawPort_) {
                    notes.rule(tag, Rule::bareOnHeaderPort, shown(bytes),
                               "a bare message on port " + std::to_string(socket_.localAddress().port) +
                                   ", which takes the 8-byte header");
                }
                in.push_back(incoming(bytes, tag, touched));
            }
            return;
        }
        if (rawPort_) {
            drop(sender, "not a bare VISCA message (8x ... FF): this port takes raw VISCA, no header", notes);
            return;
        }
        const ip::Datagram d = ip::decodeDatagram(bytes);
        if (d.fault == ip::DatagramFault::unknownType) {
            const std::string type = visca::hexBytes(bytes.first(2));
            if (!touched.copy) {
                notes.rule(tagOf({peer, d.header.sequence, false}), Rule::unknownPayloadType, shown(bytes),
                           "payload type " + type, IpHeader{d.header.sequence, type});
            }
            refuse(from, d.header.sequence, ip::abnormalType, "payload type " + type + " not known", notes);
            return;
        }
        if (d.fault != ip::DatagramFault::none) {
            notes.rule(tagOf({peer, 0, true}), touched.copy ? std::nullopt : std::optional(Rule::headerLength), shown(bytes),
                       d.fault == ip::DatagramFault::tooShort
                           ? std::to_string(bytes.size()) + " bytes, shorter than a header and one byte"
                           : "the header says " + std::to_string(d.header.length) + " bytes, " +
                                 std::to_string(bytes.size() - std::min(bytes.size(), ip::headerSize)) + " follow");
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

    // A message as the report shows it: at most a cut message's 17 bytes,
    // with the length it had.
    static std::span<const std::uint8_t> shown(std::span<const std::uint8_t> bytes) {
        return bytes.first(std::min(bytes.size(), visca::longestFrame + 1));
    }
    static Incoming incoming(std::span<const std::uint8_t> bytes, std::uint64_t tag, Touched touched = {}) {
        const auto kept = shown(bytes);
        return {{kept.begin(), kept.end()},
                tag,
                bytes.size(),
                (touched.copy ? markOf(FaultKind::duplicate) : 0u) | (touched.reordered ? markOf(FaultKind::reorder) : 0u),
                0};
    }

    // A command, inquiry or device setting: in sequence, or with --strict
    // refused. A re-send of the last message taken, with its number, is
    // answered as a camera answers one: the sequence error when it was
    // carried out, nothing more when its completion is still to come. A
    // number out of place because of camsim's own faults (a copy, a
    // datagram held back or lost) is taken without a word.
    void takeMessage(const ip::Datagram &d, std::uint32_t peer, std::vector<Incoming> &in, Notes &notes,
                     Touched touched) {
        if (!heard(peer, notes, touched)) {
            return;
        }
        Peer &p = peers_[peer];
        const netio::Address &from = p.address;
        const std::uint32_t sequence = d.header.sequence;
        const std::uint64_t tag = tagOf({peer, sequence, false, d.header.type, touched.copy});
        if (touched.copy) {
            in.push_back(incoming(d.payload, tag, touched));
            return;
        }
        if (p.last && p.last->sequence == sequence && p.last->type == d.header.type &&
            std::equal(p.last->payload.begin(), p.last->payload.end(), d.payload.begin(), d.payload.end())) {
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
        checkHeader(d, peer, tag, notes);
        const auto expected = p.sequence.expected();
        if (!p.sequence.accept(sequence)) {
            const std::string order = "sequence number " + std::to_string(sequence) + " out of order (" +
                                      std::to_string(expected.value_or(0)) + " expected)";
            const bool excused = touched.reordered || p.lostIn;
            if (!excused) {
                notes.rule(tag, Rule::sequenceOrder, d.payload, order, IpHeader{sequence, typeText(d.header.type)});
            }
            if (strict_ && !excused) {
                refuse(from, sequence, ip::abnormalSequence, order, notes);
                return;
            }
            // The number is taken: the order goes on from it (a datagram held
            // back does not take the order back).
            if (!touched.reordered || !expected || sequence - *expected < 0x80000000u) {
                p.sequence.reset();
                p.sequence.accept(sequence);
            }
        }
        p.lostIn = false;
        p.last = LastTaken{sequence, d.header.type, {d.payload.begin(), d.payload.end()}, false, expected};
        in.push_back(incoming(d.payload, tag, touched));
    }

    // What the header says against its message, and whether a RESET came first.
    void checkHeader(const ip::Datagram &d, std::uint32_t peer, std::uint64_t tag, Notes &notes) {
        Peer &p = peers_[peer];
        const IpHeader header{d.header.sequence, typeText(d.header.type)};
        if (!p.headed && !p.reset) {
            notes.rule(tag, Rule::noReset, d.payload, "the first message with the header, and no RESET before it",
                       header);
        }
        p.headed = true;
        if (d.payload.size() < 2) {
            return;
        }
        const std::uint8_t category = d.payload[1];
        const bool command = category == visca::commandCategory;
        const bool inquiry = category == visca::inquiryCategory;
        if ((command && d.header.type == ip::PayloadType::inquiry) ||
            (inquiry && d.header.type == ip::PayloadType::command)) {
            notes.rule(tag, Rule::payloadTypeMismatch, d.payload,
                       std::string(command ? "a command" : "an inquiry") + " sent with payload type " +
                           header.payloadType + " (" + (command ? "01 00" : "01 10") + " carries it)",
                       header);
        }
    }

    // The sequence number reset, answered at once; any other control command dropped.
    void takeControl(const ip::Datagram &d, const netio::Address &from, const std::string &sender, Notes &notes) {
        if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload && away_) {
            notes.restarts.push_back("udp " + netio::formatAddress(from));
            notes.add("sequence number reset by " + sender + " not answered: the camera is away");
            return;
        }
        if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload) {
            Peer &p = peers_[peerIndex(from)];
            p.sequence.reset();
            p.reset = true;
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

    // A sender past the camera's controllers: dropped, with a note the first time.
    void refuseController(const netio::Address &from, Notes &notes) {
        ++dropped_;
        if (std::find(refusedControllers_.begin(), refusedControllers_.end(), from) == refusedControllers_.end() &&
            refusedControllers_.size() < mostPeers) {
            refusedControllers_.push_back(from);
            notes.add("datagram from " + netio::formatAddress(from) + " dropped: the camera takes " +
                      std::to_string(mostControllers_) + " controllers at once (ip-camera); further ones are counted");
        }
    }

    void drop(const std::string &sender, const std::string &why, Notes &notes) {
        ++dropped_;
        notes.add("datagram from " + sender + " dropped: " + why);
    }

    // Not carried out, and the sender told why with a control reply.
    void refuse(const netio::Address &from, std::uint32_t sequence, std::span<const std::uint8_t> answer,
                const std::string &why, Notes &notes) {
        ++dropped_;
        notes.add("datagram from " + netio::formatAddress(from) + " refused: " + why + "; answered " +
                  visca::hexBytes(answer));
        sendTo(from, ip::encodeDatagram(ip::PayloadType::controlReply, sequence, answer), notes);
    }

    // False once the sender has sent disconnect-after's count of
    // messages: it is heard no more. A copy camsim made is not one.
    bool heard(std::uint32_t peer, Notes &notes, Touched touched = {}) {
        if (!faults_.settings.has(FaultKind::disconnectAfter)) {
            return true;
        }
        if (touched.copy) {
            return peers_[peer].messages < faults_.settings.disconnectAfter;
        }
        Peer &p = peers_[peer];
        if (p.messages >= faults_.settings.disconnectAfter) {
            return false;
        }
        if (++p.messages == faults_.settings.disconnectAfter) {
            met(FaultKind::disconnectAfter, p.address);
            notes.add(netio::formatAddress(p.address) + " is not heard after " + std::to_string(p.messages) +
                      " messages (disconnect-after)");
        }
        return true;
    }

    // A datagram to a controller: the network's faults on the way out,
    // returned as marks.
    std::uint32_t sendTo(const netio::Address &to, std::span<const std::uint8_t> datagram, Notes &notes) {
        Datagram d{{datagram.begin(), datagram.end()}, to};
        std::uint32_t marks = 0;
        if (faults_.settings.has(FaultKind::replyPort)) {
            met(FaultKind::replyPort, to);
            d.peer.port = faults_.settings.replyPort;
            marks |= markOf(FaultKind::replyPort);
        }
        if (chance(FaultKind::loss, faults_.settings.lossPpm)) {
            met(FaultKind::loss, to);
            return marks | markOf(FaultKind::loss);
        }
        if (!heldOut_ && chance(FaultKind::reorder, faults_.settings.reorderPpm)) {
            met(FaultKind::reorder, to);
            heldOut_ = Held{std::move(d), nowMs()};
            return marks | markOf(FaultKind::reorder);
        }
        transmit(d, notes);
        if (chance(FaultKind::duplicate, faults_.settings.duplicatePpm)) {
            met(FaultKind::duplicate, to);
            transmit(d, notes);
            marks |= markOf(FaultKind::duplicate);
        }
        if (heldOut_) {
            const Datagram held = std::move(heldOut_->datagram);
            heldOut_.reset();
            transmit(held, notes);
        }
        return marks;
    }

    void transmit(const Datagram &d, Notes &notes) {
        std::string error;
        if (!netio::sendTo(socket_, d.peer, d.bytes, error)) {
            notes.add(error);
        }
    }

    std::uint32_t peerIndex(const netio::Address &address) {
        for (std::size_t i = 0; i < peers_.size(); ++i) {
            if (peers_[i].address == address) {
                return static_cast<std::uint32_t>(i);
            }
        }
        if (peers_.size() >= mostControllers_ && mostControllers_ < mostPeers) {
            return refusedPeer; // an IP camera takes so many controllers and no more
        }
        if (peers_.size() == mostPeers) {
            // The oldest sender's slot is reused; replies still owed to it
            // are lost, and its sequence number is expected afresh.
            peers_[nextReused_] = Peer{address, {}, 0, std::nullopt, false, false, false};
            const std::size_t index = nextReused_;
            nextReused_ = (nextReused_ + 1) % mostPeers;
            return static_cast<std::uint32_t>(index);
        }
        peers_.push_back(Peer{address, {}, 0, std::nullopt, false, false, false});
        return static_cast<std::uint32_t>(peers_.size() - 1);
    }

    Faults &faults_;
    netio::Socket socket_;
    std::vector<Peer> peers_;
    std::optional<Held> heldIn_;
    std::optional<Held> heldOut_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::size_t nextReused_ = 0;
    std::uint64_t dropped_ = 0;
    bool strict_ = false;
    bool away_ = false; // an event keeps the camera from answering
    bool rawPort_ = false;
    std::size_t mostControllers_ = mostPeers;
    std::vector<netio::Address> refusedControllers_;
};

} // namespace

std::unique_ptr<Endpoint> openUdp(const Options &options, const Listen &where, Faults &faults, std::string &error) {
    auto endpoint = std::make_unique<UdpEndpoint>(faults);
    if (!endpoint->open(options, where, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
