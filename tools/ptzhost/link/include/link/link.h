// Where the driver's frames go and where the camera's replies come from: the
// simulated camera in process, a serial line, or a network transport. The
// host session sees only this interface; each transport keeps its platform
// headers in its own source file.
#ifndef PTZHOST_LINK_LINK_H
#define PTZHOST_LINK_LINK_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ptzhost {

// The most one receive takes before it returns, whatever keeps coming: more
// than a 200 ms tick carries at 38400 baud (768 bytes), so that no input
// rate can hold the tick in one read.
inline constexpr std::size_t mostBytesPerReceive = 1024;

// A piece of what came from the camera, with the sequence number it carries
// on a transport that numbers its messages (VISCA over IP).
struct Incoming {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint32_t> sequence;
};

class Link {
public:
    Link() = default;
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;
    virtual ~Link() = default;

    // What the link reaches, for the output: "simulated", "/dev/ttyUSB0",
    // "tcp:127.0.0.1:5678", "udp:127.0.0.1:52381".
    virtual std::string name() const = 0;

    // Puts one complete VISCA message on the link. Returns false and sets
    // error to a message naming the link when it cannot.
    virtual bool send(std::span<const std::uint8_t> message, std::string &error) = 0;

    // Waits at most timeoutMs (0: takes only what is already there) for bytes
    // from the camera and appends them to received, as VISCA bytes: a
    // transport's own framing is removed. Returns false and sets error when
    // the link fails; a quiet camera is not a failure.
    virtual bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received,
                         std::string &error) = 0;

    // True once the camera's side has closed the connection (a stream that
    // ended): what failed then is the close, not the camera's silence.
    virtual bool closedByCamera() const noexcept { return false; }

    // The sequence number the last message sent carries, on a transport that
    // numbers its messages; none on one that does not.
    virtual std::optional<std::uint32_t> lastSequence() const noexcept { return std::nullopt; }

    // receive(), each piece with the number it carries: a transport that
    // numbers nothing hands up what receive() read, as one piece.
    virtual bool receiveNumbered(std::int64_t timeoutMs, std::vector<Incoming> &received, std::string &error) {
        std::vector<std::uint8_t> bytes;
        const bool read = receive(timeoutMs, bytes, error);
        if (!bytes.empty()) {
            received.push_back({std::move(bytes), std::nullopt});
        }
        return read;
    }

    // Gets the camera back after the link failed or the camera fell silent
    // (--reconnect): a TCP connection made again, the VISCA-over-IP
    // sequence number reset again (true once the camera answers the
    // reset), a serial device that vanished opened again. Waits at most
    // timeoutMs, breaks off soon after stopRequested() turns true. False,
    // with error naming the link, while the camera is not back.
    virtual bool reopen(std::int64_t timeoutMs, bool (*stopRequested)() noexcept, std::string &error) {
        static_cast<void>(timeoutMs);
        static_cast<void>(stopRequested);
        error = name() + ": cannot be opened again";
        return false;
    }

    // True on a transport that never fails when the camera goes away (UDP):
    // a camera gone shows only as silence.
    virtual bool lostWhenSilent() const noexcept { return false; }

    // False on VISCA over IP, where a camera refuses broadcasts (88 ...):
    // what the host means for every camera goes to each one's address.
    virtual bool takesBroadcasts() const noexcept { return true; }

    // Puts back whatever opening the link changed (a serial line's settings)
    // and closes it. Safe to call more than once; the destructor calls it.
    virtual void close() noexcept = 0;
};

} // namespace ptzhost

#endif
