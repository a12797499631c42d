/*
 * Exchanges numbered datagrams with one camera over a bound UDP socket. open() and reopen() both
 * go through reset(), which restarts the numbering, and send() then gives each message the next
 * number. takeDatagram() is the one place that reads the socket: it serves the wait in reset() as
 * well as receiveNumbered(), and resetPending_ tells it whether an answer to the reset is
 * expected. receive() is receiveNumbered() with the sequence numbers left out.
 */
#include "link/udp_link.h"

#include <algorithm>
#include <chrono>

#include "visca/reply.h"
#include "visca/over_ip.h"

namespace ptzhost {
namespace {

namespace ip = visca::ip;

} // namespace

bool UdpLink::open(const UdpLinkOptions &o, std::string &error) {
    name_ = "udp:" + netio::joinHostPort(o.host, o.port);
    if (!netio::startup(error) || !netio::resolve(o.host, o.port, camera_, error)) {
        error = name_ + ": " + error;
        return false;
    }
    // A camera on this machine is answered on the loopback interface only;
    // the socket is of the camera's family, IPv4 or IPv6.
    const netio::Address local = camera_.isLoopback() ? netio::Address::loopback(camera_.family, o.localPort)
                                                      : netio::Address::any(camera_.family, o.localPort);
    std::string why;
    socket_ = netio::bindUdp(local, why);
    if (!socket_.valid()) {
        error = "local UDP port " + std::to_string(o.localPort) + " cannot be used (" + why +
                "); choose another with --local-port, or 0 to let the system choose";
        return false;
    }
    // Read back from the socket, since with port 0 only the system knows which one was chosen.
    localPort_ = socket_.localAddress().port;

    return reset(o.replyTimeoutMs, o.stopRequested, error);
}

bool UdpLink::reset(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error) {
    const std::uint8_t reset[] = {ip::resetPayload};
    if (!netio::sendTo(socket_, camera_, ip::encodeDatagram(ip::PayloadType::controlCommand, 0, reset), error)) {
        error = name_ + ": " + error;
        return false;
    }
    // Must be set before the wait, because takeDatagram() accepts the answer only while it is set
    // and clears it when the answer comes, which ends the loop.
    resetPending_ = true;
    resetAnswered_ = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Replies that arrive during the reset are collected here and thrown away; they answer
    // messages from before the new numbering.
    std::vector<Incoming> early;
    while (resetPending_ && (stopRequested == nullptr || !stopRequested())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              giveUp - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            break;
        }
        // With 120 ms left and a silent camera the steps are about 50, 50 and 20 ms.
        bool got = false;
        // In short steps, so that a stop request is seen at once.
        if (!takeDatagram(static_cast<int>(std::min<std::int64_t>(left, 50)), early, got, error)) {
            resetPending_ = false;
            return false;
        }
    }
    // From here on a late answer to the reset counts as ignored. The numbering restarts at 1
    // whether or not the camera answered, and the caller learns which from resetAnswered_.
    resetPending_ = false;
    nextSequence_ = 1;
    return true;
}

bool UdpLink::reopen(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error) {
    if (!socket_.valid()) {
        error = name_ + ": not open";
        return false;
    }
    if (!reset(timeoutMs, stopRequested, error)) {
        return false;
    }
    // Unlike in open(), silence is a failure here: a reset without an answer does not show that
    // the camera is back.
    if (!resetAnswered_) {
        error = name_ + ": no answer to the sequence number reset within " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    return true;
}

bool UdpLink::send(std::span<const std::uint8_t> message, std::string &error) {
    if (!socket_.valid()) {
        error = name_ + ": not open";
        return false;
    }
    // The number is used up even when sending fails, but lastSequence_ moves only on success. If
    // message 1 fails, the next one goes out as 2 and no reply is expected for 1.
    const std::uint32_t sequence = nextSequence_++;
    if (!netio::sendTo(socket_, camera_, ip::encodeDatagram(ip::typeForMessage(message), sequence, message),
                       error)) {
        error = name_ + ": " + error;
        return false;
    }
    lastSequence_ = sequence;
    return true;
}

bool UdpLink::takeDatagram(int timeoutMs, std::vector<Incoming> &received, bool &got, std::string &error) {
    netio::Socket *const sockets[] = {&socket_};
    std::vector<bool> ready;
    // Stays false on a timeout, and becomes true for a dropped datagram too, so callers must look
    // at received to see whether a reply was added.
    got = false;
    if (!netio::waitReadable(sockets, timeoutMs, ready, error)) {
        error = name_ + ": " + error;
        return false;
    }
    if (!ready[0]) {
        return true;
    }
    std::uint8_t buffer[1024];
    netio::Address from;
    const std::ptrdiff_t n = netio::receiveFrom(socket_, buffer, from, error);
    if (n < 0) {
        error = name_ + ": " + error;
        return false;
    }
    got = true;
    // Should n exceed the buffer, decoding keeps to the 1024 bytes held and the check below drops
    // the datagram.
    const std::size_t size = std::min(static_cast<std::size_t>(n), sizeof buffer);
    const ip::Datagram d = ip::decodeDatagram({buffer, size});
    if (!from.sameHost(camera_) || static_cast<std::size_t>(n) > sizeof buffer ||
        d.fault != ip::DatagramFault::none) {
        ++ignored_;
        return true;
    }
    if (d.header.type == ip::PayloadType::controlReply) {
        // The reset was sent with sequence 0, so only a control reply with that number answers it.
        // One with another number, or one that comes when no reset is pending, is counted as
        // ignored.
        if (resetPending_ && d.header.sequence == 0) {
            resetPending_ = false;
            resetAnswered_ = true;
        } else {
            ++ignored_;
        }
        return true;
    }
    if (d.header.type != ip::PayloadType::reply) {
        ++ignored_;
        return true;
    }
    // The payload is copied, as the buffer ends with this call.
    received.push_back({{d.payload.begin(), d.payload.end()}, d.header.sequence});
    return true;
}

bool UdpLink::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error) {
    std::vector<Incoming> pieces;
    const bool read = receiveNumbered(timeoutMs, pieces, error);
    // Done even when the read failed, so that datagrams taken before the failure are not lost.
    for (const Incoming &piece : pieces) {
        received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return read;
}

bool UdpLink::receiveNumbered(std::int64_t timeoutMs, std::vector<Incoming> &received, std::string &error) {
    if (!socket_.valid()) {
        error = name_ + ": not open";
        return false;
    }
    // The first datagram may take up to the timeout; the ones queued
    // behind it are taken at once.
    int wait = static_cast<int>(std::clamp<std::int64_t>(timeoutMs, 0, 60000));
    std::size_t bytes = 0;
    // Both limits keep a steady stream of datagrams from holding the caller. Dropped ones count
    // towards the 64 but not towards the bytes. The byte limit is tested before each read, so the
    // last datagram may go past it.
    for (int i = 0; i < 64 && bytes < mostBytesPerReceive; ++i) {
        bool got = false;
        const std::size_t before = received.size();
        if (!takeDatagram(wait, received, got, error)) {
            return false;
        }
        if (!got) {
            return true;
        }
        if (received.size() > before) {
            bytes += received.back().bytes.size();
        }
        // Applies after a dropped datagram too, so a call can return before its timeout with
        // nothing received.
        wait = 0;
    }
    return true;
}
} // namespace ptzhost
