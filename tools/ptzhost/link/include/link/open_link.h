// Where --port points: "tcp:HOST:PORT" (raw VISCA over TCP),
// "udp:HOST[:PORT]" (VISCA over IP, port 52381 by default), or else a
// serial device. HOST is a name, an IPv4 address or an IPv6 address in
// brackets ("tcp:[::1]:5678"). Opens the matching link.
#ifndef PTZHOST_LINK_OPEN_LINK_H
#define PTZHOST_LINK_OPEN_LINK_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serialline/line_settings.h"
#include "link/link.h"

namespace ptzhost {

enum class PortKind : std::uint8_t { serial, tcp, udp };

struct PortSpec {
    PortKind kind = PortKind::serial;
    std::string device;      // serial
    std::string host;        // tcp, udp; an IPv6 address without its brackets
    std::uint16_t port = 0;  // tcp, udp
};

// False, with an error for the user, when a tcp: or udp: text is malformed.
bool parsePortSpec(const std::string &text, PortSpec &spec, std::string &error);

struct LinkRequest {
    PortSpec spec;
    serialline::LineSettings line;          // serial
    std::optional<std::uint16_t> localPort; // udp; default 52381
    int replyTimeoutMs = 1000;              // tcp connect, udp sequence reset
    bool (*stopRequested)() noexcept = nullptr; // breaks off the tcp connect, the udp sequence reset
};

// The open link, or nullptr with an error naming it. Notes are things the
// user should know that do not stop the run (a camera that did not answer
// the sequence number reset).
std::unique_ptr<Link> openLink(const LinkRequest &request, std::string &error,
                               std::vector<std::string> &notes);

} // namespace ptzhost

#endif
