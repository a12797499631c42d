/*
 * Turns the text given for --port into a PortSpec, and a finished spec into an open Link.
 * parsePortSpec() only splits and checks the text and touches no device. openLink() takes the spec
 * inside a LinkRequest and builds the serial, TCP or UDP link it asks for, passing error on to
 * that link. notes is for remarks about a link that did open.
 */
#include "link/open_link.h"

#include <charconv>

#include "link/serial_link.h"
#include "link/tcp_link.h"
#include "link/udp_link.h"

namespace ptzhost {
namespace {

// The whole text must be a decimal number from 1 to 65535, and port is written only then: "5678"
// gives 5678, while "", "0", "65536" and "80x" leave it alone.
bool portNumber(const std::string &text, std::uint16_t &port) {
    unsigned value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

bool parsePortSpec(const std::string &text, PortSpec &spec, std::string &error) {
    const std::string kind = text.substr(0, 4);
    if (kind != "tcp:" && kind != "udp:") {
        spec = {PortKind::serial, text, "", 0};
        return true;
    }
    spec.kind = kind == "tcp:" ? PortKind::tcp : PortKind::udp;
    const std::string rest = text.substr(4);
    const std::size_t colon = rest.rfind(':');
    // Without a colon, substr(0, npos) takes all of rest, so "udp:cam" gives host "cam" and keeps
    // the default port set next.
    spec.host = rest.substr(0, colon);
    spec.port = viscaIpPort;
    const bool portGiven = colon != std::string::npos;
    if (spec.host.empty() || (portGiven && !portNumber(rest.substr(colon + 1), spec.port)) ||
        (spec.kind == PortKind::tcp && !portGiven)) {
        error = "invalid argument '" + text + "' for '--port': expected " +
                (spec.kind == PortKind::tcp ? "tcp:HOST:PORT" : "udp:HOST[:PORT]") +
                " with a port from 1 to 65535";
        return false;
    }
    return true;
}

std::unique_ptr<Link> openLink(const LinkRequest &r, std::string &error, std::vector<std::string> &notes) {
    switch (r.spec.kind) {
    case PortKind::serial: return SerialLink::open(r.spec.device, r.line, error);
    case PortKind::tcp: {
        auto link = std::make_unique<TcpLink>();
        if (!link->open(r.spec.host, r.spec.port, r.replyTimeoutMs, error)) {
            return nullptr;
        }
        return link;
    }
    case PortKind::udp: {
        auto link = std::make_unique<UdpLink>();
        const UdpLinkOptions options{r.spec.host, r.spec.port, r.localPort.value_or(viscaIpPort),
                                     r.replyTimeoutMs, r.stopRequested};
        if (!link->open(options, error)) {
            return nullptr;
        }
        // An unanswered reset is only worth a note, as the link is open all the same. After a stop
        // request the missing answer tells nothing, so no note is made.
        const bool stopped = r.stopRequested != nullptr && r.stopRequested();
        if (!link->resetAnswered() && !stopped) {
            notes.push_back(link->name() + ": no answer to the sequence number reset within " +
                            std::to_string(r.replyTimeoutMs) + " ms");
        }
        return link;
    }
    }
    return nullptr;
}

} // namespace ptzhost
