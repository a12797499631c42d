// POSIX sockets, IPv4 and IPv6: the steps behind platform.h, and the wait.
#include "netio/socket.h"
#include "platform.h"
#include "sockaddr.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netio {

namespace platform {

bool isSocket(std::intptr_t handle) noexcept { return handle >= 0; }

void closeSocket(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

int lastError() noexcept { return errno; }

bool interrupted(int code) noexcept { return code == EINTR; }

bool wouldBlock(int code) noexcept { return code == EAGAIN || code == EWOULDBLOCK; }

bool connectStarted(int code) noexcept { return code == EINPROGRESS; }

// recvfrom with MSG_TRUNC says the whole size instead.
bool tooLong(int) noexcept { return false; }

std::intptr_t openSocket(const Address &address, int type) noexcept {
    return ::socket(familyOf(address), type | SOCK_CLOEXEC, 0);
}

std::intptr_t accept(Socket &listener, SocketAddress &peer) noexcept {
    return ::accept4(native(listener), peer.get(), &peer.length, SOCK_CLOEXEC);
}

void beforeBind(Socket &socket, int type) noexcept {
    if (type == SOCK_STREAM) {
        // A restarted server may listen again at once on a port whose earlier
        // connections linger in TIME_WAIT; two live listeners still cannot share it.
        const int on = 1;
        ::setsockopt(native(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
}

void afterBindUdp(Socket &) noexcept {}

void afterConnectUdp(Socket &) noexcept {}

bool setBlocking(Socket &socket, bool blocking) noexcept {
    const int flags = ::fcntl(native(socket), F_GETFL);
    return flags >= 0 &&
           ::fcntl(native(socket), F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

int waitConnect(Socket &socket, int ms, int &code) {
    pollfd p{native(socket), POLLOUT, 0};
    const int n = ::poll(&p, 1, ms);
    if (n < 0) {
        code = errno;
        return errno == EINTR ? 0 : -1; // a signal: the stop check and the deadline decide
    }
    if (n == 0) {
        return 0;
    }
    int soError = 0;
    socklen_t length = sizeof soError;
    ::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, &soError, &length);
    code = soError;
    return soError == 0 ? 1 : -1;
}

} // namespace platform

bool startup(std::string &) { return true; }

bool waitReady(std::span<const Watch> watches, int timeoutMs, std::vector<Readiness> &ready,
               std::string &error) {
    std::vector<pollfd> fds;
    for (const Watch &w : watches) {
        fds.push_back({platform::native(*w.socket), static_cast<short>(POLLIN | (w.writable ? POLLOUT : 0)), 0});
    }
    ready.assign(watches.size(), {});
    const int rc = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
    if (rc < 0) {
        if (errno == EINTR) {
            return true;
        }
        error = systemError("cannot wait for input", errno);
        return false;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        ready[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        ready[i].writable = (fds[i].revents & POLLOUT) != 0;
    }
    return true;
}

} // namespace netio
