// Winsock sockets, IPv4 and IPv6: the steps behind platform.h, and the wait.
#include "netio/socket.h"
#include "platform.h"
#include "sockaddr.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace netio {

namespace platform {

namespace {

// FIONBIO is an unsigned expression; ioctlsocket takes a long.
const long nonBlockingRequest = static_cast<long>(FIONBIO);

// Whether a datagram refused by the peer's port fails the next receive on
// the socket (WSAECONNRESET): SIO_UDP_CONNRESET.
void reportRefusals(Socket &socket, BOOL on) noexcept {
    DWORD returned = 0;
    ::WSAIoctl(native(socket), _WSAIOW(IOC_VENDOR, 12), &on, sizeof on, nullptr, 0, &returned, nullptr, nullptr);
}

} // namespace

bool isSocket(std::intptr_t handle) noexcept { return static_cast<SOCKET>(handle) != INVALID_SOCKET; }

void closeSocket(std::intptr_t handle) noexcept { ::closesocket(static_cast<SOCKET>(handle)); }

int lastError() noexcept { return WSAGetLastError(); }

bool interrupted(int) noexcept { return false; }

bool wouldBlock(int code) noexcept { return code == WSAEWOULDBLOCK; }

bool connectStarted(int code) noexcept { return code == WSAEWOULDBLOCK; }

bool tooLong(int code) noexcept { return code == WSAEMSGSIZE; }

std::intptr_t openSocket(const Address &address, int type) noexcept {
    const int protocol = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    return static_cast<std::intptr_t>(::socket(familyOf(address), type, protocol));
}

std::intptr_t accept(Socket &listener, SocketAddress &peer) noexcept {
    return static_cast<std::intptr_t>(::accept(native(listener), peer.get(), &peer.length));
}

void beforeBind(Socket &socket, int) noexcept {
    // Without exclusive use Windows lets a second socket take a port in use.
    BOOL on = TRUE;
    ::setsockopt(native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on), sizeof on);
}

// A socket that serves many peers must not fail for one that has gone.
void afterBindUdp(Socket &socket) noexcept { reportRefusals(socket, FALSE); }

// A socket tied to one peer is to hear that the peer has gone.
void afterConnectUdp(Socket &socket) noexcept { reportRefusals(socket, TRUE); }

bool setBlocking(Socket &socket, bool blocking) noexcept {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(native(socket), nonBlockingRequest, &nonBlocking) == 0;
}

int waitConnect(Socket &socket, int ms, int &code) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(native(socket), &writable);
    FD_SET(native(socket), &failed);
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
    ::getsockopt(native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&soError), &length);
    code = soError;
    return soError == 0 && !FD_ISSET(native(socket), &failed) ? 1 : -1;
}

} // namespace platform

// Has to succeed before the other functions here are used, because Winsock calls fail until
// WSAStartup has run in the process.
bool startup(std::string &error) {
    WSADATA data;
    // WSAStartup returns its error code directly, and WSAGetLastError cannot be relied on while
    // Winsock is not started. That is why rc is handed to systemError.
    const int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        error = systemError("cannot start Winsock", rc);
        return false;
    }
    return true;
}

bool waitReady(std::span<const Watch> watches, int timeoutMs, std::vector<Readiness> &ready,
               std::string &error) {
    fd_set readable;
    fd_set writable;
    fd_set failed; // a connect that failed is only here
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    bool anyWritable = false;
    for (const Watch &w : watches) {
        FD_SET(platform::native(*w.socket), &readable);
        if (w.writable) {
            FD_SET(platform::native(*w.socket), &writable);
            FD_SET(platform::native(*w.socket), &failed);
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
    const int rc =
        ::select(0, &readable, anyWritable ? &writable : nullptr, anyWritable ? &failed : nullptr, &tv);
    if (rc == SOCKET_ERROR) {
        error = systemError("cannot wait for input", WSAGetLastError());
        return false;
    }
    for (std::size_t i = 0; i < watches.size(); ++i) {
        ready[i].readable = FD_ISSET(platform::native(*watches[i].socket), &readable) != 0 ||
                            (watches[i].writable && FD_ISSET(platform::native(*watches[i].socket), &failed) != 0);
        ready[i].writable = watches[i].writable && FD_ISSET(platform::native(*watches[i].socket), &writable) != 0;
    }
    return true;
}

} // namespace netio
