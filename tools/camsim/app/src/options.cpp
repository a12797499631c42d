#include "camsim_app/options.h"

#include <string_view>

#include "cmdline/cmdline.h"
#include "netio/host_port.h"
#include "visca/over_ip.h"

namespace camsim::app {
namespace {

namespace id {
enum : int { listen, link, cameras, replyDelay, fault, strictSequence, json, help, version, grade, idleAfter, record,
             web };
}

using cmdline::Takes;
constexpr cmdline::Option knownOptions[] = {
    {"listen", id::listen, Takes::value},         {"link", id::link, Takes::nonEmptyValue},
    {"cameras", id::cameras, Takes::value},       {"reply-delay", id::replyDelay, Takes::value},
    {"fault", id::fault, Takes::value},           {"strict-sequence", id::strictSequence},
    {"json", id::json},                           {"web", id::web, Takes::value},
    {"help", id::help, Takes::nothing, 'h'},
    {"version", id::version, Takes::nothing, 'V'},
    {"grade", id::grade},                         {"idle-after", id::idleAfter, Takes::value},
    {"record", id::record, Takes::nonEmptyValue},
};

// pty | tcp:[HOST:]PORT | udp:[HOST:][PORT]; HOST is a name, an IPv4
// address or an IPv6 address in brackets.
bool parseListen(const std::string &text, Options &o, std::string &error) {
    const auto refuse = [&](std::string_view why) {
        error = cmdline::invalidArgument("--listen", text, why);
        return false;
    };
    if (text == "pty") {
        o.transport = Transport::pty;
        return true;
    }
    const std::string kind = text.substr(0, 4);
    if (kind != "tcp:" && kind != "udp:") {
        return refuse("expected pty, tcp:[HOST:]PORT or udp:[HOST:][PORT]");
    }
    o.transport = kind == "tcp:" ? Transport::tcp : Transport::udp;
    const std::string rest = text.substr(4);
    // A port alone listens on the default host.
    const bool portOnly = !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    netio::HostPort where;
    std::string why;
    if (!netio::parseHostPort(portOnly ? Options{}.host + ":" + rest : rest, where, why)) {
        return refuse(why);
    }
    if (!where.port && o.transport == Transport::tcp) {
        return refuse("expected tcp:[HOST:]PORT, with a port");
    }
    o.host = where.host;
    o.port = where.port.value_or(visca::ip::standardPort);
    return true;
}

// [HOST:]PORT: loopback unless a host is given.
bool parseWeb(const std::string &text, Options &o, std::string &error) {
    if (!haveWebPage()) {
        error = "option '--web': this build has no web page";
        return false;
    }
    netio::HostPort where;
    std::string why;
    if (!netio::parseListenAddress(text, Options{}.host, where, why)) {
        error = cmdline::invalidArgument("--web", text, why);
        return false;
    }
    o.web = WebAddress{where.host, *where.port};
    return true;
}

bool parseFault(std::string_view text, Fault &out) {
    static constexpr std::pair<std::string_view, Fault> kinds[] = {
        {"silent", Fault::silent}, {"syntax", Fault::syntax}, {"busy", Fault::busy},
        {"garbage", Fault::garbage}, {"flood", Fault::flood}, {"none", Fault::none}};
    for (const auto &[name, kind] : kinds) {
        if (text == name) {
            out = kind;
            return true;
        }
    }
    return false;
}

bool setValue(const cmdline::Item &item, Options &o, std::string &error) {
    const std::string &v = item.value;
    std::int64_t n = 0;
    switch (item.option->id) {
    case id::listen: return parseListen(v, o, error);
    case id::link: o.link = v; return true;
    case id::cameras:
        if (!cmdline::numberValue(item, 1, 7, n, error)) {
            return false;
        }
        o.cameras = static_cast<std::uint8_t>(n);
        return true;
    case id::replyDelay:
        if (!cmdline::numberValue(item, 0, 600000, n, error, "milliseconds")) {
            return false;
        }
        o.replyDelayMs = static_cast<std::uint32_t>(n);
        return true;
    case id::fault:
        if (!parseFault(v, o.fault)) {
            error = cmdline::invalidArgument("--fault", v, "expected silent, syntax, busy, garbage, flood or none");
            return false;
        }
        return true;
    case id::strictSequence: o.strictSequence = true; return true;
    case id::json: o.json = true; return true;
    case id::grade: o.grade = true; return true;
    case id::idleAfter:
        if (!cmdline::numberValue(item, 1, 86400, n, error, "seconds")) {
            return false;
        }
        o.idleAfterS = static_cast<std::uint32_t>(n);
        return true;
    case id::record: o.record = v; return true;
    case id::web: return parseWeb(v, o, error);
    case id::help: o.help = true; return true;
    case id::version: o.version = true; return true;
    default: return true;
    }
}

// The --web lines of the help, as this build has it.
std::string webHelp() {
    if (!haveWebPage()) {
        return "  --web [HOST:]PORT   not in this build: it has no web page\n";
    }
    return "  --web [HOST:]PORT   a live view of the cameras in a browser, on 127.0.0.1\n"
           "                      (or HOST) at PORT, 0 to let the system choose; the\n"
           "                      URL is printed. GET /state answers the whole state\n"
           "                      as JSON\n";
}

} // namespace

bool haveWebPage() noexcept { return CAMSIM_HAVE_WEB != 0; }

std::string usageText() {
    std::string text = "usage: camsim [--listen pty|tcp:[HOST:]PORT|udp:[HOST:][PORT]] [--link PATH]\n"
           "              [--cameras N] [--reply-delay MS] [--fault KIND] [--strict-sequence]\n"
           "              [--grade] [--idle-after S] [--record FILE] [--json]\n"
           "              [--web [HOST:]PORT]\n"
           "       camsim --help | --version\n"
           "\n"
           "A simulated VISCA camera, or a chain of them, for any controller to talk to.\n"
           "\n"
           "  --listen pty        a pseudo-terminal; its path is printed (default)\n"
           "  --listen tcp:PORT   raw VISCA bytes over TCP on 127.0.0.1 (or HOST); up to\n"
           "                      eight controllers, each with at most 64 KiB of replies\n"
           "                      waiting (one that stops reading is disconnected); a\n"
           "                      ninth replaces the one silent longest, if over 60 s\n"
           "  --listen udp:PORT   VISCA over IP on 127.0.0.1 (or HOST; port 52381 when\n"
           "                      only HOST is given): a datagram with the 8-byte header\n"
           "                      is answered with it (an unknown payload type with\n"
           "                      02 01 0F 02), a bare message (8x ... FF) bare. Port 0,\n"
           "                      tcp or udp, lets the system choose, and the port is\n"
           "                      printed. HOST is a name, an IPv4 address or an IPv6\n"
           "                      address in brackets: tcp:[::1]:5678, udp:[::1]\n"
           "  --link PATH         with pty: a symbolic link PATH to the pseudo-terminal\n"
           "  --cameras N         a daisy chain of N cameras, 1 to 7 (default 1)\n"
           "  --reply-delay MS    every reply leaves MS milliseconds late\n"
           "  --fault KIND        silent (no reply), syntax (syntax error to all),\n"
           "                      busy (ACK, then not executable), garbage (bytes\n"
           "                      that are no reply), flood (answers as normal, and\n"
           "                      sends 5000 unasked ACKs z0 41 FF a second to the\n"
           "                      sender of the last message), none (the default)\n"
           "  --strict-sequence   with udp: each sender's sequence numbers must count up\n"
           "                      by one from its first (or its reset); any other is\n"
           "                      answered 02 01 0F 01 and not carried out\n"
           "  --grade             exit status 1 when a controller broke a rule of its\n"
           "                      report card, 0 when none did\n"
           "  --idle-after S      a drive a controller started and left running S\n"
           "                      seconds after its last message breaks a rule\n"
           "  --record FILE       JSON Lines of every message and reply in FILE\n"
           "  --json              JSON Lines instead of text\n";
    text.append(webHelp());
    text.append("  -h, --help          show this help, then exit\n"
           "  -V, --version       show the version, then exit\n"
           "\n"
           "A value may follow its option after a space or after '=', and an option\n"
           "may be shortened to any unique prefix. Each message received is printed\n"
           "decoded, with the replies as they leave. SIGINT, SIGTERM, SIGHUP or\n"
           "SIGQUIT prints each camera's final state and each controller's report\n"
           "card, removes the --link link and exits 0 (1 with --grade when a rule\n"
           "was broken); SIGUSR1 prints the report cards and goes on.\n"
           "\n"
           "Exit status: 0 when stopped by a signal, 1 if the endpoint or the web\n"
           "page cannot be opened or the output cannot be written, 2 for usage\n"
           "errors.\n");
    return text;
}

bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error) {
    std::vector<cmdline::Item> items;
    if (!cmdline::parse(args, knownOptions, items, error)) {
        return false;
    }
    for (const cmdline::Item &item : items) {
        if (item.option == nullptr) {
            error = "unexpected argument '" + item.value + "'";
            return false;
        }
        if (!setValue(item, o, error)) {
            return false;
        }
    }
    if (o.help || o.version) {
        return true;
    }
    if (o.link && o.transport != Transport::pty) {
        error = "option '--link' needs '--listen pty'";
        return false;
    }
    if (o.strictSequence && o.transport != Transport::udp) {
        error = "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'";
        return false;
    }
    return true;
}

} // namespace camsim::app
