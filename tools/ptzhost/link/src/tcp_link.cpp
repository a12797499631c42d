/*
 * Carries bytes over one TCP connection without framing them, so a reply may arrive split or
 * joined with others. open() remembers host and port for reopen(), and both leave a valid socket
 * on success. send() and receive() first check that socket, and closedByCamera_ decides how a
 * missing connection is worded.
 */
#include "link/tcp_link.h"

#include <algorithm>
#include <chrono>

namespace ptzhost {

bool TcpLink::open(const std::string &host, std::uint16_t port, int timeoutMs, std::string &error,
                   bool (*stopRequested)() noexcept) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<netio::Address> addresses;
    name_ = "tcp:" + netio::joinHostPort(host, port);
    host_ = host;
    port_ = port;
    if (!netio::startup(error) || !netio::resolveAll(host, port, addresses, error)) {
        error = name_ + ": " + error;
        return false;
    }
    // A name may have several addresses (IPv4 and IPv6): the first that
    // takes the connection, all within the one timeout.
    for (const netio::Address &address : addresses) {
        // Each address gets only what is left of the timeout: with 1000 ms, if the first refuses
        // after 300 ms, the second has about 700. Rounding up keeps a last fraction of a
        // millisecond from becoming 0, which would skip the attempt.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left > 0) {
            socket_ = netio::connectTcp(address, static_cast<int>(left), error, stopRequested);
            if (socket_.valid()) {
                return true;
            }
            if (stopRequested != nullptr && stopRequested()) {
                break;
            }
        }
        if (Clock::now() >= deadline) {
            // Named with the whole timeout, not what was left of it for
            // this address.
            error = "cannot connect to TCP " + netio::formatAddress(address) + ": no answer within " +
                    std::to_string(timeoutMs) + " ms";
            break;
        }
    }
    // With several addresses tried, the error is that of the last one.
    error = name_ + ": " + error;
    return false;
}

bool TcpLink::reopen(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error) {
    socket_.close();
    // The lower bound of 1 matters, because open() makes no attempt with 0 ms left.
    if (!open(host_, port_, static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 1, 60000)), error, stopRequested)) {
        return false;
    }
    // Cleared only after success, so that after a failed attempt send() and receive() still say
    // the camera closed the connection.
    closedByCamera_ = false;
    return true;
}

bool TcpLink::send(std::span<const std::uint8_t> message, std::string &error) {
    if (!socket_.valid()) {
        error = notConnected();
        return false;
    }
    if (!netio::sendAll(socket_, message, error)) {
        error = name_ + ": " + error;
        return false;
    }
    return true;
}

bool TcpLink::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error) {
    if (!socket_.valid()) {
        error = notConnected();
        return false;
    }
    netio::Socket *const sockets[] = {&socket_};
    std::vector<bool> ready;
    const int wait = static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 0, 60000));
    if (!netio::waitReadable(sockets, wait, ready, error)) {
        error = name_ + ": " + error;
        return false;
    }
    // A quiet line is no error: true with nothing appended.
    if (!ready[0]) {
        return true;
    }
    // At most 256 bytes are taken per call; what is left stays in the socket for the next one.
    std::uint8_t buffer[256];
    const std::ptrdiff_t n = netio::receiveSome(socket_, buffer, error);
    if (n <= 0) {
        // 0 means the peer ended the stream, a negative count a failure. The flag has to be set
        // before notConnected() reads it. Closing the socket in both cases makes later calls stop
        // at the check above.
        closedByCamera_ = n == 0;
        error = n == 0 ? notConnected() : name_ + ": " + error;
        socket_.close();
        return false;
    }
    received.insert(received.end(), buffer, buffer + n);
    return true;
}

std::string TcpLink::notConnected() const {
    return name_ + ": " + (closedByCamera_ ? "connection closed by the camera" : "not connected");
}

} // namespace ptzhost
