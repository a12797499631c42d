// Small raw clients for the tests: a pseudo-terminal opened as a serial
// line, and TCP and UDP sockets on 127.0.0.1, each reading with a bound on
// the time it waits.
#ifndef CAMSIM_TESTS_WIRE_H
#define CAMSIM_TESTS_WIRE_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace camsimtest {

using Bytes = std::vector<std::uint8_t>;

// Milliseconds until the moment, never negative.
inline int msLeft(std::chrono::steady_clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::string hex(const Bytes &bytes);

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens a pty slave as a controller does: raw, 9600 8N1.
int openLine(const std::string &path);
// A TCP connection to 127.0.0.1:port; with receiveBuffer, that many bytes
// of receive buffer asked for before connecting (so that the window is small).
int connectTcp(unsigned port, int receiveBuffer = 0);
// A UDP socket bound to 127.0.0.1 on a port the system chooses.
int udpSocket();
unsigned localPort(int fd);

bool writeAll(int fd, const Bytes &bytes);
// Reads until count bytes have come or timeoutMs has passed.
Bytes readBytes(int fd, std::size_t count, int timeoutMs);
// Reads whole messages (to FF) until count messages or timeoutMs.
std::vector<std::string> readMessages(int fd, std::size_t count, int timeoutMs);

// True when the peer closes the connection (or resets it) within timeoutMs;
// whatever arrives before that is read and thrown away.
bool closedByPeer(int fd, int timeoutMs);

// A VISCA-over-IP datagram: the 8-byte header, then the payload.
Bytes datagram(std::uint16_t type, std::uint32_t sequence, const Bytes &payload);
bool sendDatagram(int fd, unsigned port, const Bytes &bytes);
// One datagram, or nothing within timeoutMs.
std::optional<Bytes> receiveDatagram(int fd, int timeoutMs);

} // namespace camsimtest

#endif
