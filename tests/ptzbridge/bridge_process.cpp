/*
 * Starts the bridge as a child and speaks to it over loopback UDP, so a test can drive it from
 * outside. The constructor gathers the ports the child reports, and a controller is then built on
 * one of them. Datagrams are written as hex text and wrapped with a payload type and sequence
 * number. Replies are compared whole, so a wrong number fails as surely as a wrong byte.
 */
#include "bridge_process.h"

#include "support/frames.h"
#include "support/json_lines.h"
#include "visca/hex.h"

namespace bridgetest {

Bridge::Bridge(std::vector<std::string> args) {
    std::size_t listens = 0;
    for (const std::string &a : args) {
        // Counted so the loop below knows how many "listening" lines to wait for: two --listen
        // options mean two lines, and ports[1] belongs to the second.
        listens += a == "--listen" ? 1 : 0;
    }
    args.insert(args.begin(), {PTZBRIDGE_PATH, "--json"});
    if (!process.start(args)) {
        return;
    }
    for (std::size_t i = 0; i < listens; ++i) {
        const auto line = process.waitForLine("\"listening\"", waitMs);
        if (!line) {
            // Ports already gathered are dropped too, so a bridge that came up only in part looks
            // like one that never did.
            ports.clear();
            paths.clear();
            return;
        }
        const testsupport::Json listening = testsupport::Json::parse(*line);
        ports.push_back(listening.value("port", std::uint16_t{0}));
        paths.push_back(listening.value("path", std::string()));
    }
}

UdpController::UdpController(std::uint16_t bridgePort)
    : bridge_(netio::Address::loopback(netio::Family::ipv4, bridgePort)) {
    std::string error;
    // Port 0 lets the system pick a free port, giving each controller a source port of its own.
    socket_ = netio::bindUdp(netio::Address::loopback(netio::Family::ipv4, 0), error);
}

bool UdpController::send(const std::vector<std::uint8_t> &datagram) {
    std::string error;
    return netio::sendTo(socket_, bridge_, datagram, error);
}

std::optional<std::vector<std::uint8_t>> UdpController::receive(int timeoutMs) {
    netio::Socket *const sockets[] = {&socket_};
    std::vector<bool> ready;
    std::string error;
    if (!netio::waitReadable(sockets, timeoutMs, ready, error) || !ready[0]) {
        return std::nullopt;
    }
    std::uint8_t buffer[256];
    netio::Address from;
    const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
    // A negative count, or one larger than the buffer, counts as no datagram.
    if (n < 0 || static_cast<std::size_t>(n) > sizeof buffer) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(buffer, buffer + n);
}

std::vector<std::uint8_t> hex(const std::string &text) { return testing_support::hex(text).data; }

std::string mirrorRound(UdpController &c, int round, bool on, std::uint32_t command, std::uint32_t inquiry,
                        bool &secondSocket) {
    namespace ip = visca::ip;
    c.send(datagram(ip::PayloadType::command, command, on ? "81 01 04 61 02 FF" : "81 01 04 61 03 FF"));
    c.send(datagram(ip::PayloadType::inquiry, inquiry, "81 09 04 61 FF"));
    std::vector<std::vector<std::uint8_t>> got;
    while (got.size() < 3) {
        const auto d = c.receive(waitMs);
        // The first wait that runs out ends the round; what came before it still goes into the
        // report.
        if (!d) {
            break;
        }
        got.push_back(*d);
    }
    const auto reply = [](std::uint32_t n, const std::string &m) { return datagram(ip::PayloadType::reply, n, m); };
    // ACK and completion must name the same socket: 41 then 51 passes, 41 then 52 does not.
    const bool right =
        got.size() == 3 &&
        ((got[0] == reply(command, "90 41 FF") && got[1] == reply(command, "90 51 FF")) ||
         (got[0] == reply(command, "90 42 FF") && got[1] == reply(command, "90 52 FF"))) &&
        got[2] == reply(inquiry, on ? "90 50 02 FF" : "90 50 03 FF");
    if (!right) {
        std::string text = "round " + std::to_string(round) + ":";
        for (const auto &g : got) {
            text += " [" + visca::hexBytes(g) + "]";
        }
        return text;
    }
    // Set only when the round is right; otherwise the caller's value stays.
    secondSocket = got[0] == reply(command, "90 42 FF");
    return {};
}

std::vector<std::uint8_t> datagram(visca::ip::PayloadType type, std::uint32_t sequence, const std::string &message) {
    return visca::ip::encodeDatagram(type, sequence, hex(message));
}

} // namespace bridgetest
