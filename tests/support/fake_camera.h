// A camera on the loopback for the process tests, over TCP with netio: it
// answers each frame by a rule (scripted replies, silence, a hang-up), or
// takes connections and never reads them, or lets a connect hang.
#ifndef TESTS_SUPPORT_FAKE_CAMERA_H
#define TESTS_SUPPORT_FAKE_CAMERA_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "netio/socket.h"
#include "support/line_camera.h"

namespace testsupport {

// A camera that answers nothing. silent: it takes connections (the system
// completes them) and never reads. hanging: its listener's queue is full,
// so that a further connect hangs, its SYN dropped, never refused.
enum class Unanswering : std::uint8_t { silent, hanging };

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
