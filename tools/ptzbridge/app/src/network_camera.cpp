// A camera on the network: raw VISCA over TCP, VISCA over IP with the
// header (the bridge numbers its own messages, from a RESET it sends when
// it starts and on each return), or bare VISCA in datagrams; and the tries
// to reach one again once it has gone.
//
// A UDP camera's socket is tied to the camera (netio::connectUdp): it hears
// the camera alone, and a datagram the camera's host refuses, since nothing
// listens on the camera's port any more, fails the next receive. A camera
// whose host is gone refuses nothing; it is taken for gone once silentAfter
// messages in a row to addresses that have answered before had no datagram
// from it at all within the reply timeout. A camera that is slow answers
// some time, and any datagram it sends, late or not, shows it is there.
#include "camera_port.h"

#include <array>

#include "visca/frame.h"
#include "visca/over_ip.h"

namespace ptzbridge::app {
namespace {

namespace ip = visca::ip;

// The inquiry a bare UDP camera is asked on a try: power, at address 1.
constexpr std::uint8_t powerInquiry[] = {0x81, 0x09, 0x04, 0x00, 0xFF};

class TcpCamera final : public CameraPort {
public:
    TcpCamera(netio::Socket socket, std::string name) : socket_(std::move(socket)), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    netio::Socket *socket() noexcept override { return &socket_; }
    bool send(std::span<const std::uint8_t> message, std::uint64_t, std::string &error) override {
        return netio::sendAll(socket_, message, error);
    }
    bool receive(bool readable, std::uint64_t, std::vector<std::vector<std::uint8_t>> &replies,
                 std::string &error) override {
        if (!readable) {
            return true;
        }
        std::uint8_t buffer[1024];
        const std::ptrdiff_t n = netio::receiveSome(socket_, buffer, error);
        if (n == 0) {
            error = "the camera closed the connection";
            return false;
        }
        if (n < 0) {
            return false;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (const auto cut = splitter_.push(buffer[i])) {
                const auto v = cut->view();
                replies.emplace_back(v.begin(), v.end());
            }
        }
        return true;
    }

private:
    netio::Socket socket_;
    std::string name_;
    // A reply is cut at 16 bytes even without its terminator, so that noise
    // from the camera cannot hold the next one back.
    visca::FrameSplitter splitter_{visca::FrameSplitter::Overlong::cutLong};
};

bool readableNow(netio::Socket &socket, bool &readable, std::string &error) {
    netio::Socket *const sockets[] = {&socket};
    std::vector<bool> ready;
    if (!netio::waitReadable(sockets, 0, ready, error)) {
        return false;
    }
    readable = ready[0];
    return true;
}

// Takes the datagrams there are now on a UDP socket tied to the camera, 64
// at most, handing each to take(bytes): false, with error, when a receive
// fails (the camera's port refused a datagram).
template <class Take>
bool drainDatagrams(netio::Socket &socket, bool readable, std::string &error, Take take) {
    for (int i = 0; readable && i < 64; ++i) {
        std::uint8_t buffer[1024];
        netio::Address from;
        const std::ptrdiff_t n = netio::receiveFrom(socket, buffer, from, error);
        if (n < 0) {
            return false;
        }
        if (static_cast<std::size_t>(n) <= sizeof buffer) {
            take(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
        }
        if (!readableNow(socket, readable, error)) {
            return false;
        }
    }
    return true;
}

// The camera's count starts again from 0 with a RESET, whatever number it carries.
bool sendReset(netio::Socket &socket, std::string &error) {
    return netio::sendDatagram(
        socket, ip::encodeDatagram(ip::PayloadType::controlCommand, 0, std::span<const std::uint8_t>(&ip::resetPayload, 1)),
        error);
}

class UdpCamera final : public CameraPort {
public:
    UdpCamera(netio::Socket socket, bool header, std::string name, std::uint64_t replyTimeoutMs)
        : socket_(std::move(socket)), header_(header), name_(std::move(name)), replyTimeoutMs_(replyTimeoutMs) {}

    std::string name() const override { return name_; }
    netio::Socket *socket() noexcept override { return &socket_; }
    // When the silence of the messages sent would make the camera gone.
    std::optional<std::uint64_t> nextDueMs() const noexcept override {
        if (unanswered_ < silentAfter) {
            return std::nullopt;
        }
        return lastSentMs_ + replyTimeoutMs_;
    }

    bool send(std::span<const std::uint8_t> message, std::uint64_t nowMs, std::string &error) override {
        const std::uint8_t address = visca::headerAddress(message[0]);
        if (address >= 1 && address <= visca::highestAddress && heard_[address]) {
            ++unanswered_;
            lastSentMs_ = nowMs;
        }
        if (!header_) {
            return netio::sendDatagram(socket_, message, error);
        }
        const ip::PayloadType type = ip::typeForMessage(message);
        return netio::sendDatagram(socket_, ip::encodeDatagram(type, sequence_++, message), error);
    }
    bool receive(bool readable, std::uint64_t nowMs, std::vector<std::vector<std::uint8_t>> &replies,
                 std::string &error) override {
        if (!drainDatagrams(socket_, readable, error,
                            [&](std::span<const std::uint8_t> bytes) { take(bytes, replies); })) {
            return false;
        }
        if (unanswered_ >= silentAfter && nowMs >= lastSentMs_ + replyTimeoutMs_) {
            error = "silent: no datagram from it for " + std::to_string(unanswered_) +
                    " messages in a row, each given " + std::to_string(replyTimeoutMs_) + " ms";
            return false;
        }
        return true;
    }

private:
    void take(std::span<const std::uint8_t> bytes, std::vector<std::vector<std::uint8_t>> &replies) {
        unanswered_ = 0; // whatever it is, the camera sent it
        // A payload type begins 01 or 02; a bare reply z0 or 88.
        if (!bytes.empty() && (bytes[0] == 0x01 || bytes[0] == 0x02)) {
            const ip::Datagram d = ip::decodeDatagram(bytes);
            if (d.fault != ip::DatagramFault::none || d.header.type != ip::PayloadType::reply) {
                return; // control replies (the RESET's answer) and bad datagrams
            }
            bytes = d.payload;
        }
        if (!bytes.empty() && bytes[0] >= visca::replyHeader(1) && bytes[0] <= visca::replyHeader(visca::highestAddress) &&
            (bytes[0] & 0x0F) == 0) {
            heard_[(bytes[0] >> 4) - 8u] = true;
        }
        replies.emplace_back(bytes.begin(), bytes.end());
    }

    netio::Socket socket_;
    bool header_;
    std::string name_;
    std::uint64_t replyTimeoutMs_;
    std::uint32_t sequence_ = 0;
    // The addresses that have answered, and the messages to them sent since
    // the camera last sent anything.
    std::array<bool, visca::highestAddress + 1> heard_{};
    unsigned unanswered_ = 0;
    std::uint64_t lastSentMs_ = 0;
};

class TcpTry final : public CameraTry {
public:
    TcpTry(netio::Socket socket, netio::Address address, std::string name, std::uint64_t nowMs,
           std::uint64_t timeoutMs)
        : socket_(std::move(socket)), address_(address), name_(std::move(name)), timeoutMs_(timeoutMs),
          deadlineMs_(nowMs + timeoutMs) {}
    netio::Watch watch() noexcept override { return {&socket_, true}; }
    std::uint64_t deadlineMs() const noexcept override { return deadlineMs_; }
    bool step(std::uint64_t nowMs, std::unique_ptr<CameraPort> &camera, std::string &error) override {
        switch (netio::finishConnect(socket_, address_, error)) {
        case netio::Connecting::connected:
            camera = std::make_unique<TcpCamera>(std::move(socket_), name_);
            return true;
        case netio::Connecting::failed:
            return false;
        case netio::Connecting::underWay:
            break;
        }
        if (nowMs >= deadlineMs_) {
            error = "cannot connect to TCP " + netio::formatAddress(address_) + ": no answer within " +
                    std::to_string(timeoutMs_) + " ms";
            return false;
        }
        return true;
    }
private:
    netio::Socket socket_;
    netio::Address address_;
    std::string name_;
    std::uint64_t timeoutMs_;
    std::uint64_t deadlineMs_;
};

// With the header: reached once the camera answers the RESET sent (any
// control reply); bare: once it answers the power inquiry (any reply).
class UdpTry final : public CameraTry {
public:
    UdpTry(netio::Socket socket, bool header, std::string name, std::uint64_t nowMs, std::uint64_t replyTimeoutMs)
        : socket_(std::move(socket)), header_(header), name_(std::move(name)), replyTimeoutMs_(replyTimeoutMs),
          deadlineMs_(nowMs + replyTimeoutMs) {}
    bool start(std::string &error) {
        return header_ ? sendReset(socket_, error) : netio::sendDatagram(socket_, powerInquiry, error);
    }
    netio::Watch watch() noexcept override { return {&socket_, false}; }
    std::uint64_t deadlineMs() const noexcept override { return deadlineMs_; }
    bool step(std::uint64_t nowMs, std::unique_ptr<CameraPort> &camera, std::string &error) override {
        bool readable = false;
        bool answered = false;
        if (!readableNow(socket_, readable, error) ||
            !drainDatagrams(socket_, readable, error,
                            [&](std::span<const std::uint8_t> bytes) { answered = answered || answers(bytes); })) {
            return false;
        }
        if (answered) {
            camera = std::make_unique<UdpCamera>(std::move(socket_), header_, name_, replyTimeoutMs_);
            return true;
        }
        if (nowMs >= deadlineMs_) {
            error = std::string("no answer to ") + (header_ ? "the RESET" : "the power inquiry") + " within " +
                    std::to_string(replyTimeoutMs_) + " ms";
            return false;
        }
        return true;
    }

private:
    bool answers(std::span<const std::uint8_t> bytes) const {
        if (header_) {
            const ip::Datagram d = ip::decodeDatagram(bytes);
            return d.fault == ip::DatagramFault::none && d.header.type == ip::PayloadType::controlReply;
        }
        return bytes.size() >= 3 && bytes[0] >= visca::replyHeader(1) && bytes.back() == visca::terminator;
    }

    netio::Socket socket_;
    bool header_;
    std::string name_;
    std::uint64_t replyTimeoutMs_;
    std::uint64_t deadlineMs_;
};

struct Resolved {
    netio::Address address;
    std::string where;
};

bool resolveCamera(const CameraEndpoint &e, Resolved &out, std::string &error) {
    if (!netio::startup(error) || !netio::resolve(e.host, e.port, out.address, error)) {
        return false;
    }
    out.where = netio::formatAddress(out.address);
    return true;
}

// A UDP socket from --camera-from (or any address), tied to the camera; its
// name for the events.
netio::Socket openUdpSocket(const CameraSetup &setup, const Resolved &camera, std::string &name, std::string &error) {
    netio::Address local = netio::Address::any(camera.address.family, 0);
    if (!setup.fromHost.empty()) {
        if (!netio::resolve(setup.fromHost, setup.fromPort, local, error)) {
            return {};
        }
        if (local.family != camera.address.family) {
            error = "--camera-from " + netio::formatAddress(local) + " is not of the camera's address family";
            return {};
        }
    }
    netio::Socket s = netio::bindUdp(local, error);
    if (!s.valid()) {
        if (!setup.fromHost.empty()) {
            error = "cannot send from " + netio::formatAddress(local) + ": " + error;
        }
        return s;
    }
    if (!netio::connectUdp(s, camera.address, error)) {
        s.close();
        return s;
    }
    const bool header = setup.endpoint.kind == CameraKind::udp;
    const std::string from = setup.fromHost.empty() ? "" : ", from " + netio::formatAddress(s.localAddress());
    name = (header ? "udp " : "udp-bare ") + camera.where + from;
    return s;
}

} // namespace

std::unique_ptr<CameraPort> openNetworkCamera(const CameraSetup &setup, int connectTimeoutMs, std::string &error) {
    const CameraEndpoint &e = setup.endpoint;
    Resolved camera;
    if (!resolveCamera(e, camera, error)) {
        return nullptr;
    }
    if (e.kind == CameraKind::tcp) {
        netio::Socket s = netio::connectTcp(camera.address, connectTimeoutMs, error);
        if (!s.valid()) {
            return nullptr;
        }
        return std::make_unique<TcpCamera>(std::move(s), "tcp " + camera.where);
    }
    std::string name;
    netio::Socket s = openUdpSocket(setup, camera, name, error);
    if (!s.valid()) {
        return nullptr;
    }
    const bool header = e.kind == CameraKind::udp;
    if (header && !sendReset(s, error)) {
        return nullptr;
    }
    return std::make_unique<UdpCamera>(std::move(s), header, name, setup.replyTimeoutMs);
}

std::unique_ptr<CameraTry> tryNetworkCamera(const CameraSetup &setup, std::uint64_t nowMs, std::string &error) {
    const CameraEndpoint &e = setup.endpoint;
    Resolved camera;
    if (!resolveCamera(e, camera, error)) {
        return nullptr;
    }
    if (e.kind == CameraKind::tcp) {
        netio::Socket s = netio::startConnectTcp(camera.address, error);
        if (!s.valid()) {
            return nullptr;
        }
        return std::make_unique<TcpTry>(std::move(s), camera.address, "tcp " + camera.where, nowMs,
                                        setup.replyTimeoutMs);
    }
    std::string name;
    netio::Socket s = openUdpSocket(setup, camera, name, error);
    if (!s.valid()) {
        return nullptr;
    }
    auto t = std::make_unique<UdpTry>(std::move(s), e.kind == CameraKind::udp, name, nowMs, setup.replyTimeoutMs);
    if (!t->start(error)) {
        return nullptr;
    }
    return t;
}

} // namespace ptzbridge::app
