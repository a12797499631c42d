// HOST[:PORT] as a user writes it in an option: a host name, an IPv4
// address, or an IPv6 address in brackets ("[::1]:5678", "[fe80::1%eth0]"),
// each with an optional port. Read before anything is opened, so that a
// malformed address is a usage error naming it.
#ifndef NETIO_HOST_PORT_H
#define NETIO_HOST_PORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netio {

struct HostPort {
    std::string host;                  // without the brackets
    std::optional<std::uint16_t> port; // when given: lowestPort to 65535
};

// False, with why ("an IPv6 address goes in brackets, as in [::1]:5678"),
// for an empty host, a colon outside brackets in an IPv6 address, brackets
// around anything but an IPv6 address, a dotted address that is not IPv4,
// or a port that is not lowestPort to 65535 ("'0' is not a port (1 to
// 65535)"). A port to connect to is never 0; one to listen on may be.
bool parseHostPort(std::string_view text, HostPort &out, std::string &why, std::uint16_t lowestPort = 0);

// [HOST:]PORT, where a server listens: PORT alone listens on defaultHost
// (loopback, as the tools' listeners do); the port is required.
bool parseListenAddress(std::string_view text, std::string_view defaultHost, HostPort &out, std::string &why);

} // namespace netio

#endif
