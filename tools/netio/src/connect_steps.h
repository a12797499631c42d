// The platform's steps of a TCP connect. connectTcp (socket.cpp) holds
// their order, the deadline, the stop check and the error texts; each
// platform's file (socket_posix.cpp, socket_win32.cpp) makes the calls.
#ifndef NETIO_CONNECT_STEPS_H
#define NETIO_CONNECT_STEPS_H

#include <string>

#include "netio/socket.h"

namespace netio::platform {

// A TCP socket of the address's family that does not block, or an invalid
// one with error set.
Socket openConnecting(const Address &address, std::string &error);
// Starts the connect: 1 connected at once, 0 under way, -1 failed with
// code set to the system's error code.
int startConnect(Socket &socket, const Address &address, int &code);
// Waits at most ms for the connect under way: 1 connected, 0 not yet (or a
// signal ended the wait), -1 failed with code set.
int waitConnect(Socket &socket, int ms, int &code);
// Blocking again, and sending without delay (TCP_NODELAY).
void finishConnect(Socket &socket) noexcept;

} // namespace netio::platform

#endif
