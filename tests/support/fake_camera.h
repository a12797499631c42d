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
// stays silent), then whether it closes the connection; on a line, the
// reply may leave delayMs after the frame, and then runs once it has left
// or, delayed, has been queued.
struct CameraAnswer {
    CameraBytes reply;
    bool hangUp = false;
    int delayMs = 0;
    std::function<void()> then{};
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
// pseudo-terminal's master) by the rule until done() is true (the replies
// due by then still leave) or timeoutMs have passed; a hang-up ends it. 32
// bytes without FF count as a frame.
struct LineRun {
    std::size_t frames = 0;
    CameraBytes unfinished; // the bytes of a frame still without its FF
    bool done = false;      // done() turned true in time
};
LineRun answerOnLine(int fd, const CameraRule &rule, const std::function<bool()> &done, int timeoutMs = 30000);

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
