/*
 * Splits an address into host and port by its brackets and colons, and checks each part by its
 * form alone: inet_pton judges the literals and no name is looked up. parseListenAddress puts the
 * default host in front of a bare port and sends the result through parseHostPort, so both take
 * the same forms. On failure out may already hold the host, so callers should read it only after
 * true.
 */
#include "netio/host_port.h"

#include <algorithm>
#include <utility>

#include "sockaddr.h"

namespace netio {
namespace {

bool isIpv6Literal(std::string_view text) {
    // An interface may follow a '%' ("fe80::1%eth0"); getaddrinfo reads it.
    const std::size_t percent = text.find('%');
    // Refuses an empty address or an empty interface name. Without a '%', percent is npos and
    // percent + 1 wraps to 0, so the second test then catches empty text.
    if (percent == 0 || percent + 1 == text.size()) {
        return false;
    }
    // inet_pton takes no interface, so only the part before '%' is checked; with npos that is the
    // whole text.
    const std::string address(text.substr(0, percent));
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// True for digits without a dot as well, so a host such as "12345" must also pass as an IPv4
// address and is refused.
bool looksDotted(std::string_view host) {
    return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool isIpv4Literal(const std::string &host) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, host.c_str(), &parsed) == 1;
}

bool readPort(std::string_view text, std::uint16_t lowest, HostPort &out, std::string &why) {
    unsigned value = 0;
    // Five digits at most keep a valid value within 99999. Longer or non-digit text may wrap the
    // unsigned sum, which does no harm because digits is false by then.
    bool digits = !text.empty() && text.size() <= 5;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value > 65535 || value < lowest) {
        // Appended piece by piece: GCC 12 at -O3 warns of a false overlap in
        // "'" + std::string(...) (-Wrestrict).
        why.assign(1, '\'').append(text).append("' is not a port (").append(std::to_string(lowest)).append(" to 65535)");
        return false;
    }
    out.port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

bool parseHostPort(std::string_view text, HostPort &out, std::string &why, std::uint16_t lowestPort) {
    out = {};
    std::string_view port;
    bool portGiven = false;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            why = "'[' without its ']'";
            return false;
        }
        out.host = std::string(text.substr(1, close - 1));
        if (!isIpv6Literal(out.host)) {
            // Built apart and appended to: GCC 12 at -O3 misreads "'" + std::string here.
            std::string message(1, '\'');
            message.append(text.substr(0, close + 1)).append("' is not an IPv6 address");
            why = std::move(message);
            return false;
        }
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            why = "expected ':PORT' or nothing after ']', not '" + std::string(rest) + "'";
            return false;
        }
        // "[::1]:" counts as a port given but empty, which readPort refuses; "[::1]" has none and
        // is accepted.
        portGiven = !rest.empty();
        port = portGiven ? rest.substr(1) : rest;
    } else {
        const std::size_t colon = text.find(':');
        // A host name or IPv4 address has one colon at most, before its port, so a second one
        // means a bare IPv6 address such as "::1".
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) {
            why = "an IPv6 address goes in brackets, as in [::1]:5678";
            return false;
        }
        // Without a colon the count is npos, which takes the whole text.
        out.host = std::string(text.substr(0, colon));
        portGiven = colon != std::string_view::npos;
        port = portGiven ? text.substr(colon + 1) : std::string_view();
        if (out.host.empty()) {
            why = "no host";
            return false;
        }
        if (out.host.find_first_of("[] \t") != std::string::npos) {
            why = "'" + out.host + "' is not a host name or address";
            return false;
        }
        if (looksDotted(out.host) && !isIpv4Literal(out.host)) {
            why = "'" + out.host + "' is not an IPv4 address";
            return false;
        }
    }
    return !portGiven || readPort(port, lowestPort, out, why);
}

bool parseListenAddress(std::string_view text, std::string_view defaultHost, HostPort &out, std::string &why) {
    const bool portOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    std::string written(portOnly ? defaultHost : std::string_view());
    if (portOnly) {
        written.append(":");
    }
    written.append(text);
    // The lowest port stays at its default of 0, so a listener may ask for port 0.
    if (!parseHostPort(written, out, why)) {
        return false;
    }
    if (!out.port) {
        why = "expected [HOST:]PORT, with a port";
        return false;
    }
    return true;
}

} // namespace netio
