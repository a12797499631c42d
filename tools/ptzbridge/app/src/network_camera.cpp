// A camera on the network: raw VISCA over TCP, VISCA over IP with the
// header (the bridge numbers its own messages, from a RESET it sends when
// it starts), or bare VISCA in datagrams.
#include "camera_port.h"

#include "visca/frame.h"
#include "visca/over_ip.h"

namespace ptzbridge::app {
namespace {

namespace ip = visca::ip;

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

class UdpCamera final : public CameraPort {
public:
    UdpCamera(netio::Socket socket, netio::Address camera, bool header, std::string name)
        : socket_(std::move(socket)), camera_(camera), header_(header), name_(std::move(name)) {}

    std::string name() const override { return name_; }
    netio::Socket *socket() noexcept override { return &socket_; }

    // The camera's count starts again with the bridge.
    bool reset(std::string &error) {
        return netio::sendTo(socket_, camera_,
                             ip::encodeDatagram(ip::PayloadType::controlCommand, 0,
                                                std::span<const std::uint8_t>(&ip::resetPayload, 1)),
                             error);
    }
    bool send(std::span<const std::uint8_t> message, std::uint64_t, std::string &error) override {
        if (!header_) {
            return netio::sendTo(socket_, camera_, message, error);
        }
        const ip::PayloadType type = ip::typeForMessage(message);
        return netio::sendTo(socket_, camera_, ip::encodeDatagram(type, sequence_++, message), error);
    }
    bool receive(bool readable, std::uint64_t, std::vector<std::vector<std::uint8_t>> &replies,
                 std::string &error) override {
        for (int i = 0; readable && i < 64; ++i) {
            std::uint8_t buffer[1024];
            netio::Address from;
            const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
            if (n < 0) {
                return false;
            }
            if (from == camera_ && static_cast<std::size_t>(n) <= sizeof buffer) {
                take(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), replies);
            }
            netio::Socket *const sockets[] = {&socket_};
            std::vector<bool> ready;
            if (!netio::waitReadable(sockets, 0, ready, error)) {
                return false;
            }
            readable = ready[0];
        }
        return true;
    }

private:
    void take(std::span<const std::uint8_t> bytes, std::vector<std::vector<std::uint8_t>> &replies) {
        // A payload type begins 01 or 02; a bare reply z0 or 88.
        if (!bytes.empty() && (bytes[0] == 0x01 || bytes[0] == 0x02)) {
            const ip::Datagram d = ip::decodeDatagram(bytes);
            if (d.fault != ip::DatagramFault::none || d.header.type != ip::PayloadType::reply) {
                return; // control replies (the RESET's answer) and bad datagrams
            }
            bytes = d.payload;
        }
        replies.emplace_back(bytes.begin(), bytes.end());
    }

    netio::Socket socket_;
    netio::Address camera_;
    bool header_;
    std::string name_;
    std::uint32_t sequence_ = 0;
};

} // namespace

std::unique_ptr<CameraPort> openNetworkCamera(const CameraSetup &setup, int connectTimeoutMs, std::string &error) {
    const CameraEndpoint &e = setup.endpoint;
    netio::Address address;
    if (!netio::startup(error) || !netio::resolve(e.host, e.port, address, error)) {
        return nullptr;
    }
    const std::string where = netio::formatAddress(address);
    if (e.kind == CameraKind::tcp) {
        netio::Socket s = netio::connectTcp(address, connectTimeoutMs, error);
        if (!s.valid()) {
            return nullptr;
        }
        return std::make_unique<TcpCamera>(std::move(s), "tcp " + where);
    }
    netio::Address local = netio::Address::any(address.family, 0);
    if (!setup.fromHost.empty()) {
        if (!netio::resolve(setup.fromHost, setup.fromPort, local, error)) {
            return nullptr;
        }
        if (local.family != address.family) {
            error = "--camera-from " + netio::formatAddress(local) + " is not of the camera's address family";
            return nullptr;
        }
    }
    netio::Socket s = netio::bindUdp(local, error);
    if (!s.valid()) {
        if (!setup.fromHost.empty()) {
            error = "cannot send from " + netio::formatAddress(local) + ": " + error;
        }
        return nullptr;
    }
    const bool header = e.kind == CameraKind::udp;
    const std::string from = setup.fromHost.empty() ? "" : ", from " + netio::formatAddress(s.localAddress());
    auto camera = std::make_unique<UdpCamera>(std::move(s), address, header,
                                              (header ? "udp " : "udp-bare ") + where + from);
    if (header && !camera->reset(error)) {
        return nullptr;
    }
    return camera;
}

} // namespace ptzbridge::app
