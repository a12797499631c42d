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
// sequence number to answer with, and whether the message came bare.
struct Route {
    std::uint32_t peer = 0;
    std::uint32_t sequence = 0;
    bool bare = false;
};

// Below the endpoint's byte of the loop's tags (endpoint.h).
constexpr std::uint64_t bareBit = std::uint64_t{1} << 55;

std::uint64_t tagOf(const Route &r) {
    return (r.bare ? bareBit : 0) | (std::uint64_t{r.peer} << 32) | r.sequence;
}

Route routeOf(std::uint64_t tag) {
    return {static_cast<std::uint32_t>((tag & ~bareBit) >> 32), static_cast<std::uint32_t>(tag & 0xFFFFFFFFu),
            (tag & bareBit) != 0};
}

// A datagram on its way, in or out.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    netio::Address peer; // where it came from, or where it goes
};

class UdpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostPeers = 64;
    static constexpr int datagramsPerWait = 64;
    // The longest a reordered datagram is held back.
    static constexpr std::uint64_t holdMs = 20;

    explicit UdpEndpoint(Faults &faults) : faults_(faults) {}

    bool open(const Options &options, const Listen &o, std::string &error) {
        strict_ = options.strictSequence;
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
            return {"udp sender " + std::to_string(route.peer), {}, {}};
        }
        const netio::Address &a = peers_[route.peer].address;
        return {"udp " + netio::formatAddress(a), a.port,
                route.bare ? std::nullopt : std::optional<std::uint32_t>(route.sequence)};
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
    void send(std::span<const TimedReply> replies, Notes &notes) override {
        for (const TimedReply &r : replies) {
            const Route route = routeOf(r.tag);
            if (route.peer >= peers_.size()) {
                continue;
            }
            const netio::Address &to = peers_[route.peer].address;
            if (route.bare) {
                sendTo(to, r.message.view(), notes);
            } else {
                sendTo(to, ip::encodeDatagram(ip::PayloadType::reply, route.sequence, r.message.view()), notes);
            }
        }
    }

    std::uint64_t nowMs() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    struct Peer {
        netio::Address address;
        ip::SequenceCheck sequence;
        std::uint32_t messages = 0; // taken from it, for disconnect-after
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
            return;
        }
        if (!heldIn_ && chance(FaultKind::reorder, faults_.settings.reorderPpm)) {
            met(FaultKind::reorder, from);
            heldIn_ = Held{std::move(d), nowMs()};
            return;
        }
        const bool twice = chance(FaultKind::duplicate, faults_.settings.duplicatePpm);
        handle(d.bytes, from, in, notes);
        if (twice) {
            met(FaultKind::duplicate, from);
            handle(d.bytes, from, in, notes);
        }
        if (heldIn_) {
            const Datagram held = std::move(heldIn_->datagram);
            heldIn_.reset();
            handle(held.bytes, held.peer, in, notes);
        }
    }

    // What one datagram carries.
    void handle(std::span<const std::uint8_t> bytes, const netio::Address &from, std::vector<Incoming> &in,
                Notes &notes) {
        const std::string sender = netio::formatAddress(from);
        if (ip::isBareMessage(bytes)) {
            const std::uint32_t peer = peerIndex(from);
            if (heard(peer, notes)) {
                in.push_back(incoming(bytes, tagOf({peer, 0, true})));
            }
            return;
        }
        const ip::Datagram d = ip::decodeDatagram(bytes);
        if (d.fault == ip::DatagramFault::unknownType) {
            const std::string type = visca::hexBytes(bytes.first(2));
            notes.rule(tagOf({peerIndex(from), d.header.sequence, false}), Rule::unknownPayloadType, shown(bytes),
                       "payload type " + type);
            refuse(from, d.header.sequence, ip::abnormalType, "payload type " + type + " not known", notes);
            return;
        }
        if (d.fault != ip::DatagramFault::none) {
            notes.rule(tagOf({peerIndex(from), 0, true}), Rule::headerLength, shown(bytes),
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
            takeMessage(d, from, in, notes);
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
    static Incoming incoming(std::span<const std::uint8_t> bytes, std::uint64_t tag) {
        const auto kept = shown(bytes);
        return {{kept.begin(), kept.end()}, tag, bytes.size()};
    }

    // A command, inquiry or device setting: in sequence, or with --strict refused.
    void takeMessage(const ip::Datagram &d, const netio::Address &from, std::vector<Incoming> &in, Notes &notes) {
        const std::uint32_t peer = peerIndex(from);
        if (!heard(peer, notes)) {
            return;
        }
        ip::SequenceCheck &check = peers_[peer].sequence;
        const auto expected = check.expected();
        const std::uint64_t tag = tagOf({peer, d.header.sequence, false});
        if (!check.accept(d.header.sequence)) {
            const std::string order = "sequence number " + std::to_string(d.header.sequence) + " out of order (" +
                                      std::to_string(expected.value_or(0)) + " expected)";
            notes.rule(tag, Rule::sequenceOrder, d.payload, order);
            if (strict_) {
                refuse(from, d.header.sequence, ip::abnormalSequence, order, notes);
                return;
            }
            // Without --strict-sequence the number is taken: the order goes on from it.
            check.reset();
            check.accept(d.header.sequence);
        }
        in.push_back(incoming(d.payload, tag));
    }

    // The sequence number reset, answered at once; any other control command dropped.
    void takeControl(const ip::Datagram &d, const netio::Address &from, const std::string &sender, Notes &notes) {
        if (d.payload.size() == 1 && d.payload[0] == ip::resetPayload) {
            peers_[peerIndex(from)].sequence.reset();
            notes.add("sequence number reset by " + sender + " (sequence " + std::to_string(d.header.sequence) + ")");
            sendTo(from,
                   ip::encodeDatagram(ip::PayloadType::controlReply, d.header.sequence,
                                      std::span<const std::uint8_t>(&ip::resetPayload, 1)),
                   notes);
            return;
        }
        drop(sender, "control command " + visca::hexBytes(d.payload) + " not known", notes);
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
    // messages: it is heard no more.
    bool heard(std::uint32_t peer, Notes &notes) {
        if (!faults_.settings.has(FaultKind::disconnectAfter)) {
            return true;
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

    // A datagram to a controller: the network's faults on the way out.
    void sendTo(const netio::Address &to, std::span<const std::uint8_t> datagram, Notes &notes) {
        Datagram d{{datagram.begin(), datagram.end()}, to};
        if (faults_.settings.has(FaultKind::replyPort)) {
            met(FaultKind::replyPort, to);
            d.peer.port = faults_.settings.replyPort;
        }
        if (chance(FaultKind::loss, faults_.settings.lossPpm)) {
            met(FaultKind::loss, to);
            return;
        }
        if (!heldOut_ && chance(FaultKind::reorder, faults_.settings.reorderPpm)) {
            met(FaultKind::reorder, to);
            heldOut_ = Held{std::move(d), nowMs()};
            return;
        }
        transmit(d, notes);
        if (chance(FaultKind::duplicate, faults_.settings.duplicatePpm)) {
            met(FaultKind::duplicate, to);
            transmit(d, notes);
        }
        if (heldOut_) {
            const Datagram held = std::move(heldOut_->datagram);
            heldOut_.reset();
            transmit(held, notes);
        }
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
        if (peers_.size() == mostPeers) {
            // The oldest sender's slot is reused; replies still owed to it
            // are lost, and its sequence number is expected afresh.
            peers_[nextReused_] = {address, {}, 0};
            const std::size_t index = nextReused_;
            nextReused_ = (nextReused_ + 1) % mostPeers;
            return static_cast<std::uint32_t>(index);
        }
        peers_.push_back({address, {}, 0});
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
