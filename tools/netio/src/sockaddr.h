// Socket addresses of either family to and from netio::Address; the one
// place where both platforms' socket headers meet.
#ifndef NETIO_SOCKADDR_H
#define NETIO_SOCKADDR_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "netio/socket.h"

namespace netio {

// Room for an address of either family. The length starts as the whole storage, as calls that fill
// it in (getsockname, accept) need to be told the room there is; they set it to the size written.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;

    const sockaddr *get() const noexcept { return reinterpret_cast<const sockaddr *>(&storage); }
    sockaddr *get() noexcept { return reinterpret_cast<sockaddr *>(&storage); }
};

inline int familyOf(const Address &a) noexcept { return a.family == Family::ipv6 ? AF_INET6 : AF_INET; }

// The family's own structure is filled in and copied as bytes into the storage, rather than
// written through a cast pointer. The port is swapped to network order; the address bytes are in
// that order already.
inline SocketAddress toSockaddr(const Address &a) noexcept {
    SocketAddress s;
    if (a.family == Family::ipv6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        std::memcpy(&sa.sin6_addr, a.bytes.data(), 16);
        sa.sin6_port = htons(a.port);
        sa.sin6_scope_id = a.scope;
        std::memcpy(&s.storage, &sa, sizeof sa);
        // The exact size for the family, not that of the storage, since some systems refuse a bind
        // or connect with another length.
        s.length = sizeof sa;
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        std::memcpy(&sa.sin_addr, a.bytes.data(), 4);
        sa.sin_port = htons(a.port);
        std::memcpy(&s.storage, &sa, sizeof sa);
        s.length = sizeof sa;
    }
    return s;
}

// An address of a family other than the two is all zeros.
inline Address fromSockaddr(const SocketAddress &s) noexcept {
    Address a;
    if (s.storage.ss_family == AF_INET6) {
        sockaddr_in6 sa{};
        std::memcpy(&sa, &s.storage, sizeof sa);
        a.family = Family::ipv6;
        std::memcpy(a.bytes.data(), &sa.sin6_addr, 16);
        a.port = ntohs(sa.sin6_port);
        a.scope = sa.sin6_scope_id;
    } else if (s.storage.ss_family == AF_INET) {
        sockaddr_in sa{};
        std::memcpy(&sa, &s.storage, sizeof sa);
        // The other twelve bytes stay zero, so that comparing two IPv4 addresses compares only
        // what counts.
        std::memcpy(a.bytes.data(), &sa.sin_addr, 4);
        a.port = ntohs(sa.sin_port);
    }
    return a;
}

} // namespace netio

#endif
