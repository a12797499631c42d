// What differs between POSIX sockets and Winsock: the handle's type and its
// close, the error codes, the flags of a send and a receive, non-blocking
// mode and the waits. The portable files (socket.cpp, transfer.cpp) hold the
// calls' order, the retries and the error texts; each platform's file
// (socket_posix.cpp, socket_win32.cpp) implements these few steps.
#ifndef NETIO_PLATFORM_H
#define NETIO_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "netio/socket.h"
#include "sockaddr.h"
#include "syserror/syserror.h"

namespace netio::platform {

#ifdef _WIN32
using Native = SOCKET;
// Winsock's buffer lengths and counts are ints.
using Length = int;
// A send to a closed peer fails on Windows; there is no signal to hold back.
constexpr int sendFlags = 0;
// A datagram longer than the buffer fails with WSAEMSGSIZE (see tooLong).
constexpr int receiveFromFlags = 0;
#else
using Native = int;
using Length = std::size_t;
// A send to a closed peer fails with EPIPE instead of raising SIGPIPE.
constexpr int sendFlags = MSG_NOSIGNAL;
// recvfrom gives a datagram's whole size, more than the buffer when it did not fit.
constexpr int receiveFromFlags = MSG_TRUNC;
#endif

inline Native native(const Socket &s) noexcept { return static_cast<Native>(s.handle()); }

// Whether a handle the system gave names a socket.
bool isSocket(std::intptr_t handle) noexcept;
void closeSocket(std::intptr_t handle) noexcept;

// The error code of the call that just failed (errno, WSAGetLastError()).
int lastError() noexcept;
// The call was cut short by a signal and is made again (never on Windows).
bool interrupted(int code) noexcept;
// A non-blocking socket could not take or give anything now.
bool wouldBlock(int code) noexcept;
// A non-blocking connect has started and goes on.
bool connectStarted(int code) noexcept;
// A datagram did not fit the buffer and its rest is lost.
bool tooLong(int code) noexcept;

// A socket of the address's family and the type (SOCK_STREAM, SOCK_DGRAM),
// on POSIX one that child processes do not inherit, or a handle that is no
// socket with lastError() set.
std::intptr_t openSocket(const Address &address, int type) noexcept;
// An accepted connection's socket (on POSIX not inherited either), or a handle that is no socket with
// lastError() set.
std::intptr_t accept(Socket &listener, SocketAddress &peer) noexcept;
// Who may share the port, set before the socket of the type binds.
void beforeBind(Socket &socket, int type) noexcept;
// The platform's own settings of a bound UDP socket.
void afterBindUdp(Socket &socket) noexcept;
bool setBlocking(Socket &socket, bool blocking) noexcept;

// The platform's own settings of a UDP socket connected to its peer.
void afterConnectUdp(Socket &socket) noexcept;

// Waits at most ms for the connect under way: 1 connected, 0 not yet (or a
// signal ended the wait), -1 failed with code set. With ms 0 it only looks.
int waitConnect(Socket &socket, int ms, int &code);

} // namespace netio::platform

namespace netio {

inline std::string systemError(const std::string &what, int code) {
    return what + ": " + syserror::systemErrorText(code);
}

} // namespace netio

#endif
