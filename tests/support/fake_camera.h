// A camera on the loopback for the process tests, over TCP with netio: it
// answers each frame by a rule (scripted replies, silence, a hang-up), or
// takes connections and never reads them, or lets a connect hang.
#ifndef TESTS_SUPPORT_FAKE_CAMERA_H
#define TESTS_SUPPORT_FAKE_CAMERA_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "netio/socket.h"

namespace testsupport {

using CameraBytes = std::vector<std::uint8_t>;

// What the camera does with one frame: the bytes it sends back (none: it
// stays silent), then whether it closes the connection.
struct CameraAnswer {
    CameraBytes reply;
    bool hangUp = false;
};

// frame: one message up to its FF; index counts the connection's frames
// from 1.
using CameraRule = std::function<CameraAnswer(const CameraBytes &frame, std::size_t index)>;

// ACK and completion on socket 1 for every frame (90 41 FF 90 51 FF).
CameraAnswer completeOnSocket1();

// A camera that answers nothing. silent: it takes connections (the system
// completes them) and never reads. hanging: its listener's queue is full,
// so that a further connect hangs, its SYN dropped, never refused.
enum class Unanswering : std::uint8_t { silent, hanging };

// The same camera on a serial line: answers the frames that come on fd (a
// pseudo-terminal's master) by the rule until done() is true or timeoutMs
// have passed; a hang-up ends it. Returns how many frames came.
std::size_t answerOnLine(int fd, const CameraRule &rule, const std::function<bool()> &done, int timeoutMs = 30000);

class FakeCamera {
public:
    // Answers the frames of each connection, one connection at a time.
    explicit FakeCamera(CameraRule rule);
    explicit FakeCamera(Unanswering kind);
    FakeCamera(const FakeCamera &) = delete;
    FakeCamera &operator=(const FakeCamera &) = delete;
    ~FakeCamera();

    // "tcp:127.0.0.1:N", as ptzhost's --port takes it.
    std::string port() const;

private:
    void listen(int backlog);
    void serve();
    bool serveConnection(netio::Socket &connection);

    netio::Socket listener_;
    std::vector<netio::Socket> queued_; // the connects that fill a hanging camera's queue
    CameraRule rule_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testsupport

#endif
