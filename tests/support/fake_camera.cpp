#include "support/fake_camera.h"

#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

CameraAnswer completeOnSocket1() {
    return {{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}, false};
}

LineRun answerOnLine(int fd, const CameraRule &rule, const std::function<bool()> &done, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    LineRun run;
    std::deque<std::pair<Clock::time_point, CameraBytes>> owed; // replies not yet sent
    const auto send = [fd](const CameraBytes &reply) {
        return ::write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    };
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        while (!owed.empty() && owed.front().first <= Clock::now()) {
            if (!send(owed.front().second)) {
                return run;
            }
            owed.pop_front();
        }
        if (done()) {
            run.done = true;
            return run;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        std::uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            run.unfinished.push_back(buffer[i]);
            if (buffer[i] != 0xFF && run.unfinished.size() < 32) {
                continue;
            }
            const CameraAnswer answer = rule(run.unfinished, ++run.frames);
            run.unfinished.clear();
            if (answer.delayMs > 0) {
                owed.emplace_back(Clock::now() + std::chrono::milliseconds(answer.delayMs), answer.reply);
            } else if (!answer.reply.empty() && !send(answer.reply)) {
                return run;
            }
            if (answer.then) {
                answer.then();
            }
            if (answer.hangUp) {
                return run;
            }
        }
    }
    return run;
}

void FakeCamera::listen(int backlog) {
    std::string error;
    if (!netio::startup(error)) {
        throw std::runtime_error(error);
    }
    listener_ = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    if (!listener_.valid()) {
        throw std::runtime_error(error);
    }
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
    for (int i = 0; i < 3; ++i) {
        // Left under way: each one the queue takes fills it further.
        queued_.push_back(netio::Socket::adopt(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
        ::connect(static_cast<int>(queued_.back().handle()), reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FakeCamera::~FakeCamera() {
    stop_ = true;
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
            if (buffer[i] != 0xFF) {
                continue;
            }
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
