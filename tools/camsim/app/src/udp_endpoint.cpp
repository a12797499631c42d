// VISCA over IP: one message per datagram behind the 8-byte header, or a
// bare VISCA message (8x ... FF) with none, both on the one port. Each reply
// goes to the address and port its message came from, with the message's
// sequence number behind the header, or bare when the message came bare.
// A datagram with a bad header or length, or one that is not for a camera,
// is dropped and counted, never answered; an unknown payload type, and with
// --strict-sequence a number out of order, is answered with a control reply
// (0F 02, 0F 01), counted, and not carried out.
#include <algorithm>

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

constexpr std::uint64_t bareBit = std::uint64_t{1} << 63;

std::uint64_t tagOf(const Route &r) {
    return (r.bare ? bareBit : 0) | (std::uint64_t{r.peer} << 32) | r.sequence;
}

Route routeOf(std::uint64_t tag) {
    return {static_cast<std::uint32_t>((tag & ~bareBit) >> 32), static_cast<std::uint32_t>(tag & 0xFFFFFFFFu),
            (tag & bareBit) != 0};
}

class UdpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostPeers = 64;
    static constexpr int datagramsPerWait = 64;

    bool open(const Options &o, std::string &error) {
        strict_ = o.strictSequence;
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
            if (!netio::waitReadable(sockets, i == 0 ? timeoutMs : 0, ready, error)) {
                return false;
            }
            if (!ready[0]) {
                return true;
            }
            take(in, notes);
        }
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

private:
    struct Peer {
        netio::Address address;
        ip::SequenceCheck sequence;
    };

    void take(std::vector<Incoming> &in, Notes &notes) {
        std::uint8_t buffer[1024];
        netio::Address from;
        std::string error;
        const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
        if (n < 0) {
            notes.add(error);
            return;
        }
        const std::string sender = netio::formatAddress(from);
        if (static_cast<std::size_t>(n) > sizeof buffer) {
            drop(sender, std::to_string(n) + " bytes, longer than any message", notes);
            return;
        }
        const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
        if (ip::isBareMessage(bytes)) {
            in.push_back(incoming(bytes, tagOf({peerIndex(from), 0, true})));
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
                           ? std::to_string(n) + " bytes, shorter than a header and one byte"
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

    void sendTo(const netio::Address &to, std::span<const std::uint8_t> datagram, Notes &notes) {
        std::string error;
        if (!netio::sendTo(socket_, to, datagram, error)) {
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
            peers_[nextReused_] = {address, {}};
            const std::size_t index = nextReused_;
            nextReused_ = (nextReused_ + 1) % mostPeers;
            return static_cast<std::uint32_t>(index);
        }
        peers_.push_back({address, {}});
        return static_cast<std::uint32_t>(peers_.size() - 1);
    }

    netio::Socket socket_;
    std::vector<Peer> peers_;
    std::size_t nextReused_ = 0;
    std::uint64_t dropped_ = 0;
    bool strict_ = false;
};

} // namespace

std::unique_ptr<Endpoint> openUdp(const Options &options, std::string &error) {
    auto endpoint = std::make_unique<UdpEndpoint>();
    if (!endpoint->open(options, error)) {
        return nullptr;
    }
    return endpoint;
}

} // namespace camsim::app
