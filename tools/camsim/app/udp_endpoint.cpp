// VISCA over IP: one message per datagram behind the 8-byte header. Each
// reply goes to the address and port its message came from, with the
// message's sequence number. A datagram with a bad header or length, or one
// that is not for a camera, is dropped and counted, never answered.
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "endpoint.h"
#include "netio/socket.h"

namespace camsim::app {
namespace {

// Receives VISCA over IP datagrams on one socket and sends each reply as a datagram of its own.
// wait hands each ready datagram to take, which queues camera messages, answers a sequence reset
// itself and drops the rest. The link between a message and its reply is the tag: the sender's
// slot in peers_ and the message's sequence number, packed by take and unpacked by send.
class UdpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostPeers = 64;
    static constexpr int datagramsPerWait = 64;

    bool open(const Options &o, std::string &error) {
        netio::Address address;
        if (!netio::startup(error) || !netio::resolve(o.host, o.port, address, error)) {
            return false;
        }
        socket_ = netio::bindUdp(address, error);
        return socket_.valid();
    }

    std::string where() const override { return "udp " + netio::formatAddress(socket_.localAddress()); }
    std::uint64_t dropped() const override { return dropped_; }

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override {
        netio::Socket *const sockets[] = {&socket_};
        // Only the first pass waits for timeoutMs; later ones just look for what has already
        // arrived. The bound lets wait return to its caller even while datagrams keep coming.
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

    void send(const TimedReply &reply, Notes &notes) override {
        // The upper 32 bits are the slot, the lower 32 the sequence number: tag 0x0000000300000007
        // is slot 3, sequence 7. The header goes out with that same number, by which the
        // controller can match the reply to its message.
        const std::size_t peer = static_cast<std::size_t>(reply.tag >> 32);
        if (peer >= peers_.size()) {
            return;
        }
        const auto sequence = static_cast<std::uint32_t>(reply.tag & 0xFFFFFFFFu);
        sendTo(peers_[peer], visca::ip::PayloadType::reply, sequence, reply.message.view(), notes);
    }

private:
    void take(std::vector<Incoming> &in, Notes &notes) {
        std::uint8_t buffer[1024];
        netio::Address from;
        std::string error;
        const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
        // Tested before the casts below, which would turn a negative count into a huge size. A
        // receive error is noted but does not count as dropped.
        if (n < 0) {
            notes.add(error);
            return;
        }
        const std::string sender = netio::formatAddress(from);
        // A length above the buffer's 1024 bytes means that the buffer cannot hold the whole
        // datagram, so it is not decoded.
        if (static_cast<std::size_t>(n) > sizeof buffer) {
            drop(sender, std::to_string(n) + " bytes, longer than any message", notes);
            return;
        }
        const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
        const visca::ip::Datagram d = visca::ip::decodeDatagram(bytes);
        if (d.fault != visca::ip::DatagramFault::none) {
            drop(sender, visca::ip::describeFault(d.fault) + ": " + visca::hexBytes(bytes.first(std::min<std::size_t>(bytes.size(), 24))),
                 notes);
            return;
        }
        switch (d.header.type) {
        case visca::ip::PayloadType::command:
        case visca::ip::PayloadType::inquiry:
        case visca::ip::PayloadType::deviceSetting:
            // A slot is looked up or taken only here, so dropped datagrams and resets never push a
            // sender out of peers_.
            in.push_back({{d.payload.begin(), d.payload.end()},
                          (std::uint64_t{peerIndex(from)} << 32) | d.header.sequence});
            return;
        case visca::ip::PayloadType::controlCommand:
            // The size is tested first, so an empty payload never reaches payload[0] and falls
            // through to the drop. No expected sequence number is kept in this class, so a reset
            // changes no state: it is noted and answered under its own number.
            if (d.payload.size() == 1 && d.payload[0] == visca::ip::resetPayload) {
                notes.add("sequence number reset by " + sender + " (sequence " +
                          std::to_string(d.header.sequence) + ")");
                sendTo(from, visca::ip::PayloadType::controlReply, d.header.sequence,
                       std::span<const std::uint8_t>(&visca::ip::resetPayload, 1), notes);
                return;
            }
            drop(sender, "control command " + visca::hexBytes(d.payload) + " not known", notes);
            return;
        case visca::ip::PayloadType::reply:
        case visca::ip::PayloadType::controlReply:
            drop(sender, visca::ip::describeType(d.header.type) + ", not for a camera", notes);
            return;
        }
    }

    void drop(const std::string &sender, const std::string &why, Notes &notes) {
        ++dropped_;
        notes.add("datagram from " + sender + " dropped: " + why);
    }

    void sendTo(const netio::Address &to, visca::ip::PayloadType type, std::uint32_t sequence,
                std::span<const std::uint8_t> payload, Notes &notes) {
        std::string error;
        if (!netio::sendTo(socket_, to, visca::ip::encodeDatagram(type, sequence, payload), error)) {
            notes.add(error);
        }
    }

    std::uint32_t peerIndex(const netio::Address &peer) {
        for (std::size_t i = 0; i < peers_.size(); ++i) {
            if (peers_[i] == peer) {
                return static_cast<std::uint32_t>(i);
            }
        }
        // peers_ grows to 64 and never shrinks. From then on new senders take slots in turn: the
        // 65th gets slot 0, the 66th slot 1, and after slot 63 it starts over at 0. The order is
        // that of arrival in the table, so a sender heard from a moment ago can still be the one
        // replaced.
        if (peers_.size() == mostPeers) {
            // The oldest sender's slot is reused; replies still owed to it are lost.
            peers_[nextReused_] = peer;
            const std::size_t index = nextReused_;
            nextReused_ = (nextReused_ + 1) % mostPeers;
            return static_cast<std::uint32_t>(index);
        }
        peers_.push_back(peer);
        return static_cast<std::uint32_t>(peers_.size() - 1);
    }

    netio::Socket socket_;
    std::vector<netio::Address> peers_;
    std::size_t nextReused_ = 0;
    std::uint64_t dropped_ = 0;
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
