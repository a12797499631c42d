// IPv4 socket addresses to and from netio::Address; the one place where
// both platforms' socket headers meet.
#ifndef NETIO_SOCKADDR_H
#define NETIO_SOCKADDR_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include "netio/socket.h"

namespace netio {

inline sockaddr_in toSockaddr(const Address &a) noexcept {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.ip);
    sa.sin_port = htons(a.port);
    return sa;
}

inline Address fromSockaddr(const sockaddr_in &sa) noexcept {
    return {ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

} // namespace netio

#endif
