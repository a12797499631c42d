// POSIX sockets, IPv4 and IPv6.
#include "netio/socket.h"
#include "sockaddr.h"
#include "connect_steps.h"
#include "syserror/syserror.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace netio {
namespace {

int fd(const Socket &s) noexcept { return static_cast<int>(s.handle()); }

std::string systemError(const std::string &what) {
    return what + ": " + syserror::systemErrorText(errno);
}

Socket openSocket(const Address &a, int type, std::string &error) {
    const int s = ::socket(familyOf(a), type | SOCK_CLOEXEC, 0);
    if (s < 0) {
        error = systemError("cannot create a socket");
        return {};
    }
    if (a.family == Family::ipv6) {
        const int on = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    return Socket::adopt(s);
}

bool bindTo(Socket &s, const Address &a, const char *kind, std::string &error) {
    const SocketAddress sa = toSockaddr(a);
    if (::bind(fd(s), sa.get(), sa.length) != 0) {
        error = systemError(std::string("cannot bind ") + kind + " " + formatAddress(a));
        s.close();
        return false;
    }
    return true;
}

void sendAtOnce(Socket &s) noexcept {
    const int on = 1;
    ::setsockopt(fd(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

bool startup(std::string &) { return true; }

bool Socket::valid() const noexcept { return handle_ >= 0; }

void Socket::close() noexcept {
    if (valid()) {
        ::close(static_cast<int>(handle_));
        handle_ = invalidHandle;
    }
}

Socket Socket::adopt(std::intptr_t handle) noexcept {
    Socket s;
    s.handle_ = handle < 0 ? invalidHandle : handle;
    return s;
}

Address Socket::localAddress() const noexcept {
    SocketAddress sa;
    if (::getsockname(fd(*this), sa.get(), &sa.length) != 0) {
        return {};
    }
    return fromSockaddr(sa);
}

Socket listenTcp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_STREAM, error);
    if (!s.valid()) {
        return s;
    }
    // A restarted server may listen again at once on a port whose earlier
    // connections linger in TIME_WAIT; two live listeners still cannot share it.
    const int on = 1;
    ::setsockopt(fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!bindTo(s, address, "TCP", error)) {
        return s;
    }
    if (::listen(fd(s), 4) != 0) {
        error = systemError("cannot listen on TCP " + formatAddress(address));
        s.close();
    }
    return s;
}

Socket acceptTcp(Socket &listener, Address &peer, std::string &error) {
    SocketAddress sa;
    const int c = ::accept4(fd(listener), sa.get(), &sa.length, SOCK_CLOEXEC);
    if (c < 0) {
        error = systemError("cannot accept a connection");
        return {};
    }
    peer = fromSockaddr(sa);
    Socket s = Socket::adopt(c);
    sendAtOnce(s);
    return s;
}

namespace platform {

Socket openConnecting(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_STREAM, error);
    if (s.valid()) {
        ::fcntl(fd(s), F_SETFL, ::fcntl(fd(s), F_GETFL) | O_NONBLOCK);
    }
    return s;
}

int startConnect(Socket &socket, const Address &address, int &code) {
    const SocketAddress sa = toSockaddr(address);
    if (::connect(fd(socket), sa.get(), sa.length) == 0) {
        return 1;
    }
    if (errno == EINPROGRESS) {
        return 0;
    }
    code = errno;
    return -1;
}

int waitConnect(Socket &socket, int ms, int &code) {
    pollfd p{fd(socket), POLLOUT, 0};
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
    ::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &soError, &length);
    code = soError;
    return soError == 0 ? 1 : -1;
}

void finishConnect(Socket &socket) noexcept {
    ::fcntl(fd(socket), F_SETFL, ::fcntl(fd(socket), F_GETFL) & ~O_NONBLOCK);
    sendAtOnce(socket);
}

} // namespace platform

Socket bindUdp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_DGRAM, error);
    if (s.valid()) {
        bindTo(s, address, "UDP", error);
    }
    return s;
}

bool setNonBlocking(Socket &socket) noexcept {
    const int flags = ::fcntl(fd(socket), F_GETFL);
    return flags >= 0 && ::fcntl(fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setSendBuffer(Socket &socket, int bytes) noexcept {
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool sendAll(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd(socket), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = systemError("cannot send");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t sendSome(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    ssize_t n;
    do {
        n = ::send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return 0;
    }
    if (n < 0) {
        error = systemError("cannot send");
    }
    return n;
}

std::ptrdiff_t receiveSome(Socket &socket, std::span<std::uint8_t> buffer, std::string &error) {
    ssize_t n;
    do {
        n = ::recv(fd(socket), buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error = systemError("cannot receive");
    }
    return n;
}

bool sendTo(Socket &socket, const Address &to, std::span<const std::uint8_t> bytes, std::string &error) {
    const SocketAddress sa = toSockaddr(to);
    ssize_t n;
    do {
        n = ::sendto(fd(socket), bytes.data(), bytes.size(), 0, sa.get(), sa.length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error = systemError("cannot send to UDP " + formatAddress(to));
        return false;
    }
    return true;
}

std::ptrdiff_t receiveFrom(Socket &socket, std::span<std::uint8_t> buffer, Address &from,
                           std::string &error) {
    SocketAddress sa;
    ssize_t n;
    do {
        sa.length = sizeof sa.storage;
        n = ::recvfrom(fd(socket), buffer.data(), buffer.size(), MSG_TRUNC, sa.get(), &sa.length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        error = systemError("cannot receive");
        return -1;
    }
    from = fromSockaddr(sa);
    return n;
}

bool waitReady(std::span<const Watch> watches, int timeoutMs, std::vector<Readiness> &ready,
               std::string &error) {
    std::vector<pollfd> fds;
    for (const Watch &w : watches) {
        fds.push_back({fd(*w.socket), static_cast<short>(POLLIN | (w.writable ? POLLOUT : 0)), 0});
    }
    ready.assign(watches.size(), {});
    const int rc = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs);
    if (rc < 0) {
        if (errno == EINTR) {
            return true;
        }
        error = systemError("cannot wait for input");
        return false;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        ready[i].readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        ready[i].writable = (fds[i].revents & POLLOUT) != 0;
    }
    return true;
}

} // namespace netio
