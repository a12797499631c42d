// The camera line as the bridge's loop sees it: messages go out one at a
// time, whole replies come back. The built-in chain runs on the loop's
// clock; a network camera is a socket to wait on, and so is a serial line
// on POSIX (on Windows it is read at nextDueMs()).
#ifndef PTZBRIDGE_APP_CAMERA_PORT_H
#define PTZBRIDGE_APP_CAMERA_PORT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "netio/socket.h"
#include "ptzbridge_app/options.h"
#include "route/router.h"

namespace ptzbridge::app {

class CameraPort {
public:
    CameraPort() = default;
    CameraPort(const CameraPort &) = delete;
    CameraPort &operator=(const CameraPort &) = delete;
    virtual ~CameraPort() = default;

    // "sim (3 cameras)", "tcp 127.0.0.1:5678".
    virtual std::string name() const = 0;
    // The socket to wait on, or nullptr for the built-in chain.
    virtual netio::Socket *socket() noexcept { return nullptr; }
    // The next moment the built-in chain has something to say.
    virtual std::optional<std::uint64_t> nextDueMs() const noexcept { return std::nullopt; }
    virtual bool send(std::span<const std::uint8_t> message, std::uint64_t nowMs, std::string &error) = 0;
    // The whole replies there are now; readable says the socket was found
    // readable. False, with error, once the line has failed or closed.
    virtual bool receive(bool readable, std::uint64_t nowMs, std::vector<std::vector<std::uint8_t>> &replies,
                         std::string &error) = 0;
    // The cameras on the line, where the line says: a serial line learns it
    // from the Address Set it sends when it opens. None for the others.
    virtual std::optional<std::uint8_t> chainLength() const { return std::nullopt; }
};

// A try to reach a camera again, carried on in the loop's wait so that no
// try holds the controllers' answers: a TCP connect under way, the answer
// a UDP camera is asked for (to the bridge's RESET with the header, to a
// power inquiry bare), or a serial line's greeting (Address Set, then
// IF_Clear to all), each answer read as it comes.
class CameraTry {
public:
    CameraTry() = default;
    CameraTry(const CameraTry &) = delete;
    CameraTry &operator=(const CameraTry &) = delete;
    virtual ~CameraTry() = default;

    // The socket to wait on, for writing too while a connect is under way;
    // none (a null socket) for a serial line on Windows.
    virtual netio::Watch watch() noexcept = 0;
    // When the try gives up.
    virtual std::uint64_t deadlineMs() const noexcept = 0;
    // Where there is nothing to wait on, the next moment to look.
    virtual std::optional<std::uint64_t> nextDueMs() const noexcept { return std::nullopt; }
    // Looks, without waiting: false, with error, once the try has failed;
    // true while it goes on, and with camera set once the camera is reached.
    virtual bool step(std::uint64_t nowMs, std::unique_ptr<CameraPort> &camera, std::string &error) = 0;
    // The bridge's own messages the try put on the line and the answers it
    // read, since the last call (see openSerialCamera); none for the others.
    virtual std::vector<route::Event> takeOwnTraffic() { return {}; }
};

// Opens the camera endpoint; nullptr with error when it cannot.
std::unique_ptr<CameraPort> openSimulatedCamera(std::uint8_t cameras);
// fromHost and fromPort, when fromHost is not empty: the local address a
// UDP camera is sent from. replyTimeoutMs: how long a try waits for the
// camera, and how long each message to a UDP camera is given before its
// silence counts (see silentAfter).
struct CameraSetup {
    CameraEndpoint endpoint;
    std::string fromHost;
    std::uint16_t fromPort = 0;
    std::uint64_t replyTimeoutMs = 1000;
};
// A UDP camera is taken for gone once this many messages in a row, each to
// an address that has answered before, had no datagram at all from it
// within replyTimeoutMs.
inline constexpr unsigned silentAfter = 3;
// connectTimeoutMs: how long a TCP connect may take (it waits).
std::unique_ptr<CameraPort> openNetworkCamera(const CameraSetup &setup, int connectTimeoutMs, std::string &error);
// Starts a try at nowMs; nullptr with error when it fails at once.
std::unique_ptr<CameraTry> tryNetworkCamera(const CameraSetup &setup, std::uint64_t nowMs, std::string &error);
// A serial camera line at the given settings: opened, then Address Set
// (88 30 01 FF) and IF_Clear to all (88 01 00 01 FF), each given up to
// answerMs for its answer, as a host does when a serial line starts. The
// try starts at nowMs; nullptr with error when the device cannot be opened
// or Address Set cannot be sent. The try fails when either goes unanswered.
std::unique_ptr<CameraTry> trySerialCamera(const std::string &device, const serialline::LineSettings &line,
                                           std::uint64_t answerMs, std::uint64_t nowMs, std::string &error);
// The same, waiting for it, at start. own: the greeting as route events
// with no controller (forwarded for each message, reply for each answer
// and each reply passed over, timeout for one unanswered), on a clock that
// reads nowMs as the call begins.
std::unique_ptr<CameraPort> openSerialCamera(const std::string &device, const serialline::LineSettings &line,
                                             std::uint64_t answerMs, std::uint64_t nowMs,
                                             std::vector<route::Event> &own, std::string &error);

} // namespace ptzbridge::app

#endif
