/*
 * Decides from the text of --port which kind of link is wanted, then opens it. parsePortSpec()
 * fills a PortSpec, and openLink() reads that spec together with the run's timeout and stop
 * callback. A null link means failure with error set by the link's own open(), while notes carries
 * remarks about a link that did open.
 */
#include "link/open_link.h"

#include "cmdline/cmdline.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"
#include "link/udp_link.h"
#include "netio/host_port.h"

namespace ptzhost {

bool parsePortSpec(const std::string &text, PortSpec &spec, std::string &error) {
    // The prefixes match in lower case only. Anything else, text shorter than four characters
    // included, is taken whole as a serial device name and is not checked here.
    const std::string kind = text.substr(0, 4);
    if (kind != "tcp:" && kind != "udp:") {
        spec = {PortKind::serial, text, "", 0};
        return true;
    }
    spec.kind = kind == "tcp:" ? PortKind::tcp : PortKind::udp;
    // The camera's port, over TCP and UDP alike: 1 to 65535.
    netio::HostPort where;
    std::string why;
    if (!netio::parseHostPort(std::string_view(text).substr(4), where, why, 1)) {
        error = cmdline::invalidArgument("--port", text, why);
        return false;
    }
    // TCP has no default port, so "tcp:cam" is refused, while "udp:cam" goes on and gets
    // viscaIpPort below.
    if (spec.kind == PortKind::tcp && !where.port) {
        error = cmdline::invalidArgument("--port", text, "expected tcp:HOST:PORT with a port from 1 to 65535");
        return false;
    }
    spec.host = where.host;
    spec.port = where.port.value_or(viscaIpPort);
    return true;
}

std::unique_ptr<Link> openLink(const LinkRequest &r, std::string &error, std::vector<std::string> &notes) {
    switch (r.spec.kind) {
    case PortKind::serial: return SerialLink::open(r.spec.device, r.line, error);
    case PortKind::tcp: {
        auto link = std::make_unique<TcpLink>();
        if (!link->open(r.spec.host, r.spec.port, r.replyTimeoutMs, error, r.stopRequested)) {
            return nullptr;
        }
        return link;
    }
    case PortKind::udp: {
        auto link = std::make_unique<UdpLink>();
        // An absent local port becomes viscaIpPort, but an explicit 0 is kept and lets the system
        // choose.
        const UdpLinkOptions options{r.spec.host, r.spec.port, r.localPort.value_or(viscaIpPort),
                                     r.replyTimeoutMs, r.stopRequested};
        if (!link->open(options, error)) {
            return nullptr;
        }
        const bool stopped = r.stopRequested != nullptr && r.stopRequested();
        // Silence after the reset is only a note and the link is still returned. A wait cut short
        // by a stop request gets no note, since the full timeout did not pass.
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
