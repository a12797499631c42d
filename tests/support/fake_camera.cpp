/*
 * Plays a network camera on a free loopback port. With a rule, a thread takes one connection at a
 * time, cuts the incoming bytes into frames at each FF and sends back what the rule gives. Without
 * one no thread runs, and the listening socket alone keeps the peer waiting. The listener is open
 * before either constructor returns, so port() can be read at once.
 */
#include "support/fake_camera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

void FakeCamera::listen(int backlog) {
    std::string error;
    if (!netio::startup(error)) {
        throw std::runtime_error(error);
    }
    listener_ = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    if (!listener_.valid()) {
        throw std::runtime_error(error);
    }
    // A negative backlog keeps the queue length netio chose; 0 or more sets it anew on the socket
    // already listening.
    if (backlog >= 0) {
        ::listen(static_cast<int>(listener_.handle()), backlog);
    }
}

FakeCamera::FakeCamera(CameraRule rule) : rule_(std::move(rule)) {
    listen(-1);
    thread_ = std::thread([this] { serve(); });
}

FakeCamera::FakeCamera(Unanswering kind) {
    if (kind == Unanswering::silent) {
        listen(8);
        return;
    }
    listen(0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener_.localAddress().port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The sockets are non-blocking, so a connect left pending by the full queue does not hold up
    // this loop.
    for (int i = 0; i < 3; ++i) {
        // Left under way: each one the queue takes fills it further.
        queued_.push_back(netio::Socket::adopt(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
        ::connect(static_cast<int>(queued_.back().handle()), reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // Gives the handshakes time to fill the queue before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FakeCamera::~FakeCamera() {
    stop_ = true;
    // Only a camera with a rule has a thread; it must end before the members it uses are
    // destroyed.
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string FakeCamera::port() const {
    return "tcp:127.0.0.1:" + std::to_string(listener_.localAddress().port);
}

void FakeCamera::serve() {
    while (!stop_) {
        netio::Socket *const watched[] = {&listener_};
        std::vector<bool> ready;
        std::string error;
        if (!netio::waitReadable(watched, 50, ready, error) || !ready[0]) {
            continue;
        }
        netio::Address peer;
        netio::Socket connection = netio::acceptTcp(listener_, peer, error);
        if (connection.valid()) {
            serveConnection(connection);
        }
    }
}

// Until the peer closes, the rule hangs up or the camera is stopped.
bool FakeCamera::serveConnection(netio::Socket &connection) {
    CameraBytes frame;
    std::size_t index = 0;
    while (!stop_) {
        netio::Socket *const watched[] = {&connection};
        std::vector<bool> ready;
        std::string error;
        if (!netio::waitReadable(watched, 50, ready, error) || !ready[0]) {
            continue;
        }
        std::uint8_t buffer[256];
        const std::ptrdiff_t n = netio::receiveSome(connection, buffer, error);
        if (n <= 0) {
            return false;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            frame.push_back(buffer[i]);
            // frame outlives one receive: 81 01 followed later by 04 FF still reaches the rule as
            // a single frame.
            if (buffer[i] != 0xFF) {
                continue;
            }
            // Only reply and hangUp count here; delayMs and then are not read.
            const CameraAnswer answer = rule_(frame, ++index);
            frame.clear();
            if (!answer.reply.empty() && !netio::sendAll(connection, answer.reply, error)) {
                return false;
            }
            if (answer.hangUp) {
                connection.close();
                return true;
            }
        }
    }
    return true;
}

} // namespace testsupport
