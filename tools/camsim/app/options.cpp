/*
 * Turns camsim's command line into an Options value and holds the help text. parseOptions walks
 * the arguments from left to right, hands option values to parseListen, number and parseFault, and
 * writes each result straight into the caller's Options, so a repeated option overrides the
 * earlier one. The first error ends the walk with a message, and whatever was stored before it
 * stays. Rules that join two options are checked after the walk, so their order on the command
 * line does not matter.
 */
#include "options.h"

#include <charconv>
#include <string_view>

namespace camsim::app {
namespace {

// Accepts plain decimal digits only: from_chars skips no white space and takes no plus sign, nor a
// minus for an unsigned type. out is left alone on failure.
template <typename T>
bool number(std::string_view text, T low, T high, T &out) {
    // Parsing into the widest type lets the range check run before the cast. 256 cameras would
    // otherwise become 0 in eight bits.
    unsigned long long value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Text such as 7x parses as 7 but stops short of end, so it is refused; a number too large for
    // the type comes back as an error in ec.
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high) {
        return false;
    }
    out = static_cast<T>(value);
    return true;
}

// pty | tcp:[HOST:]PORT | udp:[HOST:]PORT
bool parseListen(std::string_view text, Options &o, std::string &error) {
    if (text == "pty") {
        o.transport = Transport::pty;
        return true;
    }
    // substr copes with text shorter than four characters, which then matches neither prefix. Past
    // this check, substr(4) cannot throw.
    const std::string_view kind = text.substr(0, 4);
    if (kind != "tcp:" && kind != "udp:") {
        error = "--listen takes pty, tcp:[HOST:]PORT or udp:[HOST:]PORT, not '" + std::string(text) + "'";
        return false;
    }
    o.transport = kind == "tcp:" ? Transport::tcp : Transport::udp;
    std::string_view rest = text.substr(4);
    // The last colon splits host from port, so an IPv6 host needs no brackets: tcp:::1:5678 gives
    // host ::1 and port 5678. Without a colon the host already in o stays.
    const std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
        o.host = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    // An empty host, as in tcp::5678, is an error and does not mean the default. Port 0 is allowed
    // and leaves the choice to the system.
    if (o.host.empty() || !number<std::uint16_t>(rest, 0, 65535, o.port)) {
        error = "--listen " + std::string(text) + ": expected a host and a port 0..65535";
        return false;
    }
    return true;
}

// Names must match exactly. none is accepted too, so it can undo an earlier --fault.
bool parseFault(std::string_view text, Fault &fault) {
    static constexpr std::pair<std::string_view, Fault> kinds[] = {
        {"silent", Fault::silent}, {"syntax", Fault::syntax}, {"busy", Fault::busy},
        {"garbage", Fault::garbage}, {"none", Fault::none}};
    for (const auto &[name, kind] : kinds) {
        if (text == name) {
            fault = kind;
            return true;
        }
    }
    return false;
}

} // namespace

// The limits are written out by hand here. Keep them in step with the ranges in parseOptions and
// with mostControllers and replaceableAfterMs in admission.h.
std::string usageText() {
    return "usage: camsim [--listen pty|tcp:[HOST:]PORT|udp:[HOST:]PORT] [--link PATH]\n"
           "              [--cameras N] [--reply-delay MS] [--fault KIND] [--strict-sequence]\n"
           "              [--json]\n"
           "\n"
           "A simulated VISCA camera, or a chain of them, for any controller to talk to.\n"
           "\n"
           "  --listen pty        a pseudo-terminal; its path is printed (default)\n"
           "  --listen tcp:PORT   raw VISCA bytes over TCP on 127.0.0.1 (or HOST); up to\n"
           "                      eight controllers, each with at most 64 KiB of replies\n"
           "                      waiting (one that stops reading is disconnected); a\n"
           "                      ninth replaces the one silent longest, if over 60 s\n"
           "  --listen udp:PORT   VISCA over IP on 127.0.0.1 (or HOST): a datagram with\n"
           "                      the 8-byte header is answered with it (an unknown\n"
           "                      payload type with 02 01 0F 02), a bare message\n"
           "                      (8x ... FF) bare. Port 0, tcp or udp, lets the system\n"
           "                      choose, and the port is printed\n"
           "  --link PATH         with pty: a symbolic link PATH to the pseudo-terminal\n"
           "  --cameras N         a daisy chain of N cameras, 1 to 7 (default 1)\n"
           "  --reply-delay MS    every reply leaves MS milliseconds late\n"
           "  --fault KIND        silent (no reply), syntax (syntax error to all),\n"
           "                      busy (ACK, then not executable), garbage (bytes\n"
           "                      that are no reply)\n"
           "  --strict-sequence   with udp: each sender's sequence numbers must count up\n"
           "                      by one from its first (or its reset); any other is\n"
           "                      answered 02 01 0F 01 and not carried out\n"
           "  --json              JSON Lines instead of text\n"
           "\n"
           "Each message received is printed decoded, with the replies as they leave.\n"
           "SIGINT, SIGTERM, SIGHUP or SIGQUIT prints each camera's final state,\n"
           "removes the --link link and exits 0.\n";
}

bool parseOptions(int argc, char **argv, Options &o, std::string &error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Each call moves i on to the next argument, so a branch may call this only once. The
        // argument is taken as it stands: --link --json makes --json the link path.
        const auto value = [&]() -> std::string_view { return hasValue ? argv[++i] : ""; };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--strict-sequence") {
            o.strictSequence = true;
        } else if (!hasValue && (arg == "--listen" || arg == "--link" || arg == "--cameras" ||
                                 arg == "--reply-delay" || arg == "--fault")) {
            // This branch must stay ahead of the ones that call value(), which would otherwise go
            // on with an empty string when the option is the last argument.
            error = std::string(arg) + " needs a value";
            return false;
        } else if (arg == "--listen") {
            if (!parseListen(value(), o, error)) {
                return false;
            }
        } else if (arg == "--link") {
            o.link = std::string(value());
        } else if (arg == "--cameras") {
            if (!number<std::uint8_t>(value(), 1, 7, o.cameras)) {
                error = "--cameras takes a number from 1 to 7";
                return false;
            }
        } else if (arg == "--reply-delay") {
            if (!number<std::uint32_t>(value(), 0, 600000, o.replyDelayMs)) {
                error = "--reply-delay takes milliseconds from 0 to 600000";
                return false;
            }
        } else if (arg == "--fault") {
            // Kept in a variable because the error message needs it again, and a second value()
            // would consume another argument.
            const std::string_view kind = value();
            if (!parseFault(kind, o.fault)) {
                error = "--fault takes silent, syntax, busy or garbage, not '" + std::string(kind) + "'";
                return false;
            }
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    // Checked only now because --link may come before the --listen that decides the transport.
    // Without any --listen the transport is pty, so --link alone is accepted.
    if (o.link && o.transport != Transport::pty) {
        error = "--link needs --listen pty";
        return false;
    }
    if (o.strictSequence && o.transport != Transport::udp) {
        error = "--strict-sequence needs --listen udp:[HOST:]PORT";
        return false;
    }
    return true;
}

} // namespace camsim::app
