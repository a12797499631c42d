// Winsock sockets, IPv4 and IPv6.
#include "netio/socket.h"
#include "sockaddr.h"
#include "connect_steps.h"
#include "syserror/syserror.h"

#include <algorithm>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace netio {
namespace {

// FIONBIO is an unsigned expression; ioctlsocket takes a long.
const long nonBlockingRequest = static_cast<long>(FIONBIO);

SOCKET sock(const Socket &s) noexcept { return static_cast<SOCKET>(s.handle()); }

std::string systemError(const std::string &what, int code = WSAGetLastError()) {
    return what + ": " + syserror::systemErrorText(code);
}

Socket openSocket(const Address &a, int type, int protocol, std::string &error) {
    const SOCKET s = ::socket(familyOf(a), type, protocol);
    if (s == INVALID_SOCKET) {
        error = systemError("cannot create a socket");
        return {};
    }
    if (a.family == Family::ipv6) {
        // The default on Windows; said, so that no setting changes it.
        DWORD on = 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&on), sizeof on);
    }
    return Socket::adopt(static_cast<std::intptr_t>(s));
}

bool bindTo(Socket &s, const Address &a, const char *kind, std::string &error) {
    // Without exclusive use Windows lets a second socket take a port in use.
    BOOL on = TRUE;
    ::setsockopt(sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
    const SocketAddress sa = toSockaddr(a);
    if (::bind(sock(s), sa.get(), sa.length) != 0) {
        error = systemError(std::string("cannot bind ") + kind + " " + formatAddress(a));
        s.close();
        return false;
    }
    return true;
}

void sendAtOnce(Socket &s) noexcept {
    BOOL on = TRUE;
    ::setsockopt(sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

} // namespace

bool startup(std::string &error) {
    WSADATA data;
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        error = systemError("cannot start Winsock", rc);
        return false;
    }
    return true;
}

bool Socket::valid() const noexcept { return handle_ != invalidHandle; }

void Socket::close() noexcept {
    if (valid()) {
        ::closesocket(static_cast<SOCKET>(handle_));
        handle_ = invalidHandle;
    }
}

Socket Socket::adopt(std::intptr_t handle) noexcept {
    Socket s;
    s.handle_ = static_cast<SOCKET>(handle) == INVALID_SOCKET ? invalidHandle : handle;
    return s;
}

Address Socket::localAddress() const noexcept {
    SocketAddress sa;
    if (::getsockname(sock(*this), sa.get(), &sa.length) != 0) {
        return {};
    }
    return fromSockaddr(sa);
}

Socket listenTcp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_STREAM, IPPROTO_TCP, error);
    if (!s.valid() || !bindTo(s, address, "TCP", error)) {
        return s;
    }
    if (::listen(sock(s), 4) != 0) {
        error = systemError("cannot listen on TCP " + formatAddress(address));
        s.close();
    }
    return s;
}

Socket acceptTcp(Socket &listener, Address &peer, std::string &error) {
    SocketAddress sa;
    const SOCKET c = ::accept(sock(listener), sa.get(), &sa.length);
    if (c == INVALID_SOCKET) {
        error = systemError("cannot accept a connection");
        return {};
    }
    peer = fromSockaddr(sa);
    Socket s = Socket::adopt(static_cast<std::intptr_t>(c));
    sendAtOnce(s);
    return s;
}

namespace platform {

Socket openConnecting(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_STREAM, IPPROTO_TCP, error);
    if (s.valid()) {
        u_long nonBlocking = 1;
        ::ioctlsocket(sock(s), nonBlockingRequest, &nonBlocking);
    }
    return s;
}

int startConnect(Socket &socket, const Address &address, int &code) {
    const SocketAddress sa = toSockaddr(address);
    if (::connect(sock(socket), sa.get(), sa.length) == 0) {
        return 1;
    }
    code = WSAGetLastError();
    return code == WSAEWOULDBLOCK ? 0 : -1;
}

int waitConnect(Socket &socket, int ms, int &code) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sock(socket), &writable);
    FD_SET(sock(socket), &failed);
    timeval tv{0, ms * 1000};
    const int rc = ::select(0, nullptr, &writable, &failed, &tv);
    if (rc < 0) {
        code = WSAGetLastError();
        return -1;
    }
    if (rc == 0) {
        return 0;
    }
    int soError = 0;
    int length = sizeof soError;
    ::getsockopt(sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &length);
    code = soError;
    return soError == 0 && !FD_ISSET(sock(socket), &failed) ? 1 : -1;
}

void finishConnect(Socket &socket) noexcept {
    u_long nonBlocking = 0;
    ::ioctlsocket(sock(socket), nonBlockingRequest, &nonBlocking);
    sendAtOnce(socket);
}

} // namespace platform

Socket bindUdp(const Address &address, std::string &error) {
    Socket s = openSocket(address, SOCK_DGRAM, IPPROTO_UDP, error);
    if (s.valid() && bindTo(s, address, "UDP", error)) {
        // A datagram refused by the peer's port must not fail the next
        // receive on this socket (WSAECONNRESET).
        BOOL off = FALSE;
        DWORD returned = 0;
        ::WSAIoctl(sock(s), _WSAIOW(IOC_VENDOR, 12), &off, sizeof off, nullptr, 0, &returned, nullptr,
                   nullptr);
    }
    return s;
}

bool setNonBlocking(Socket &socket) noexcept {
    u_long on = 1;
    return ::ioctlsocket(sock(socket), nonBlockingRequest, &on) == 0;
}

bool setSendBuffer(Socket &socket, int bytes) noexcept {
    return ::setsockopt(sock(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes),
                        sizeof bytes) == 0;
}

bool sendAll(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = ::send(sock(socket), reinterpret_cast<const char *>(bytes.data() + done),
                             static_cast<int>(bytes.size() - done), 0);
        if (n == SOCKET_ERROR) {
            error = systemError("cannot send");
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t sendSome(Socket &socket, std::span<const std::uint8_t> bytes, std::string &error) {
    const int n = ::send(sock(socket), reinterpret_cast<const char *>(bytes.data()),
                         static_cast<int>(bytes.size()), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
        return 0;
    }
    if (n == SOCKET_ERROR) {
        error = systemError("cannot send");
        return -1;
    }
    return n;
}

std::ptrdiff_t receiveSome(Socket &socket, std::span<std::uint8_t> buffer, std::string &error) {
    const int n = ::recv(sock(socket), reinterpret_cast<char *>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (n == SOCKET_ERROR) {
        error = systemError("cannot receive");
        return -1;
    }
    return n;
}

bool sendTo(Socket &socket, const Address &to, std::span<const std::uint8_t> bytes, std::string &error) {
    const SocketAddress sa = toSockaddr(to);
    if (::sendto(sock(socket), reinterpret_cast<const char *>(bytes.data()), static_cast<int>(bytes.size()), 0,
                 sa.get(), sa.length) == SOCKET_ERROR) {
        error = systemError("cannot send to UDP " + formatAddress(to));
        return false;
    }
    return true;
}

std::ptrdiff_t receiveFrom(Socket &socket, std::span<std::uint8_t> buffer, Address &from,
                           std::string &error) {
    SocketAddress sa;
    const int n = ::recvfrom(sock(socket), reinterpret_cast<char *>(buffer.data()), static_cast<int>(buffer.size()),
                             0, sa.get(), &sa.length);
    from = fromSockaddr(sa);
    if (n == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEMSGSIZE) {
            return static_cast<std::ptrdiff_t>(buffer.size()) + 1;
        }
        error = systemError("cannot receive");
        return -1;
    }
    return n;
}

bool waitReady(std::span<const Watch> watches, int timeoutMs, std::vector<Readiness> &ready,
               std::string &error) {
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    bool anyWritable = false;
    for (const Watch &w : watches) {
        FD_SET(sock(*w.socket), &readable);
        if (w.writable) {
            FD_SET(sock(*w.socket), &writable);
            anyWritable = true;
        }
    }
    ready.assign(watches.size(), {});
    const int ms = timeoutMs < 0 ? 0 : timeoutMs;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    if (watches.empty()) {
        Sleep(static_cast<DWORD>(ms));
        return true;
    }
    const int rc = ::select(0, &readable, anyWritable ? &writable : nullptr, nullptr, &tv);
    if (rc == SOCKET_ERROR) {
        error = systemError("cannot wait for input");
        return false;
    }
    for (std::size_t i = 0; i < watches.size(); ++i) {
        ready[i].readable = FD_ISSET(sock(*watches[i].socket), &readable) != 0;
        ready[i].writable = watches[i].writable && FD_ISSET(sock(*watches[i].socket), &writable) != 0;
    }
    return true;
}

} // namespace netio
