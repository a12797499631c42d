/*
 * Turns the command line into an Options value and holds the help text. The arguments are first
 * split into items against one table of options, then each item is checked and stored by its id,
 * and last the defaults are filled in and the options that need a certain kind of endpoint are
 * checked against the endpoints listed. The first failure ends the parse with a text in error and
 * may leave Options half filled, so a caller uses it only after true. The pace of the answers is
 * not settled during the parse but worked out from the finished Options by profileOf.
 */
#include "camsim_app/options.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include "cmdline/cmdline.h"
#include "netio/host_port.h"
#include "visca/over_ip.h"

namespace camsim::app {
namespace {

namespace id {
// The ids link the option table to the switch in setValue. An unscoped enum converts to int
// without a cast, and the namespace keeps short names such as link and record from clashing with
// others around them.
enum : int {
    listen, link, cameras, replyDelay, fault, seed, baud, instant, strictSequence, json, help, version, grade,
    idleAfter, record, web, profile, event, exam
};
}

using cmdline::Takes;

// This limit is also written out in the refusal text of parseListen, so the two change together.
constexpr std::size_t mostEndpoints = 16;
constexpr std::uint16_t rawTcpPort = 5678;
constexpr std::uint16_t rawUdpPort = 1259;
// One entry per option: its name, its id, how it takes a value and, for some, a one-letter form.
// Options may be shortened to a unique prefix, so a new name can make a short form ambiguous: --p
// means --profile only while no other name starts with p.
constexpr cmdline::Option knownOptions[] = {
    {"listen", id::listen, Takes::value},         {"link", id::link, Takes::nonEmptyValue},
    {"cameras", id::cameras, Takes::value},       {"reply-delay", id::replyDelay, Takes::value},
    {"fault", id::fault, Takes::value},           {"seed", id::seed, Takes::value},
    {"baud", id::baud, Takes::value},             {"instant", id::instant},
    {"strict-sequence", id::strictSequence},
    {"json", id::json},                           {"help", id::help, Takes::nothing, 'h'},
    {"version", id::version, Takes::nothing, 'V'},
    {"grade", id::grade, Takes::optionalValue},   {"idle-after", id::idleAfter, Takes::value},
    {"profile", id::profile, Takes::value},
    {"event", id::event, Takes::value},           {"exam", id::exam},
    {"record", id::record, Takes::nonEmptyValue}, {"web", id::web, Takes::value},
};

// pty | tcp:[HOST:]PORT | udp:[HOST:][PORT]; HOST is a name, an IPv4
// address or an IPv6 address in brackets.
bool parseListen(const std::string &text, Options &options, std::string &error) {
    // Sets the error and returns false, so each failed check is a single return. The text quoted
    // is the argument as it was typed, not the parts taken from it.
    const auto refuse = [&](std::string_view why) {
        error = cmdline::invalidArgument("--listen", text, why);
        return false;
    };
    Listen o;
    // Holds o by reference, so it sees the transport, host and port filled in after this point.
    // Both the pty branch and the network branch end here, which puts every --listen value through
    // the same two checks.
    const auto add = [&] {
        if (std::find(options.listens.begin(), options.listens.end(), o) != options.listens.end()) {
            return refuse("given twice");
        }
        if (options.listens.size() == mostEndpoints) {
            return refuse("camsim listens on 16 endpoints at most");
        }
        options.listens.push_back(o);
        return true;
    };
    if (text == "pty") {
        o.transport = Transport::pty;
        return add();
    }
    // substr gives what there is when the text is shorter than four characters, so a short or
    // empty value matches neither kind and is refused below. Once a kind has matched, substr(4)
    // cannot be out of range.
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
    // A bare 5678 gets the default host and a colon put before it, as the parser would otherwise
    // have to tell a lone port from a host name. Other text goes to it unchanged.
    if (!netio::parseHostPort(portOnly ? Listen{}.host + ":" + rest : rest, where, why)) {
        return refuse(why);
    }
    // Only UDP has a port to fall back on, the standard one of VISCA over IP; for TCP a missing
    // port is an error. Port 0 is a port that was given, so it passes here.
    if (!where.port && o.transport == Transport::tcp) {
        return refuse("expected tcp:[HOST:]PORT, with a port");
    }
    o.host = where.host;
    o.port = where.port.value_or(visca::ip::standardPort);
    return add();
}

// The rates a serial line is set to, and 0 for no pace.
bool parseBaud(const cmdline::Item &item, std::uint32_t &baud, std::string &error) {
    // The error text below lists the same rates, and the upper bound in the call to number is the
    // largest of them. A new rate has to go into all the places it touches.
    static constexpr std::uint32_t rates[] = {0,    300,   600,   1200,  2400,   4800,
                                              9600, 19200, 38400, 57600, 115200, 230400};
    std::int64_t n = 0;
    // Being in range is not enough: 1000 lies between 0 and 230400 but is not in the table, so it
    // is refused. 0 is in the table and passes. baud keeps its old value on failure.
    if (cmdline::number(item.value, 0, 230400, n) && std::find(std::begin(rates), std::end(rates), n) != std::end(rates)) {
        baud = static_cast<std::uint32_t>(n);
        return true;
    }
    error = cmdline::invalidArgument("--baud", item.value,
                                     "expected a line rate (1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                                     "115200, 230400, 300 or 600) or 0 for none");
    return false;
}

// [HOST:]PORT: loopback unless a host is given.
bool parseWeb(const std::string &text, Options &o, std::string &error) {
    // The option stays in the table in a build without the page, so the user is told about the
    // build and not that the option is unknown.
    if (!haveWebPage()) {
        error = "option '--web': this build has no web page";
        return false;
    }
    netio::HostPort where;
    std::string why;
    if (!netio::parseListenAddress(text, Listen{}.host, where, why)) {
        error = cmdline::invalidArgument("--web", text, why);
        return false;
    }
    // The port is read without a test here: this counts on parseListenAddress having set one
    // whenever it returns true.
    o.web = WebAddress{where.host, *where.port};
    return true;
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

// Stores one item in Options, or sets error and returns false. A single-valued option given again
// replaces the earlier value, so --cameras 2 --cameras 3 leaves 3, while --listen and --event add
// to a list. Rules that involve two options are left to parseOptions, because the other option may
// still be to come.
bool setValue(const cmdline::Item &item, Options &o, std::string &error) {
    const std::string &v = item.value;
    std::int64_t n = 0;
    switch (item.option->id) {
    case id::listen: return parseListen(v, o, error);
    case id::link: o.link = v; return true;
    case id::cameras:
        // The range 1 to 7 is what makes the cast to eight bits below lossless; a wider range
        // needs a second look at the cast.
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
        // Kept apart from the delay itself, because profileOf must tell a given delay of 0 from
        // none given.
        o.replyDelayGiven = true;
        return true;
    case id::fault:
        // The if with its own declaration keeps why inside this case; a plain std::string declared
        // here would not compile, as later case labels would jump past its construction.
        if (std::string why; !parseFault(v, o.faults, why)) {
            error = cmdline::invalidArgument("--fault", v, why);
            return false;
        }
        return true;
    case id::seed:
        // The bound is that of the signed n, so the cast to the unsigned seed never changes the
        // number.
        if (!cmdline::numberValue(item, 0, std::numeric_limits<std::int64_t>::max(), n, error)) {
            return false;
        }
        o.seed = static_cast<std::uint64_t>(n);
        return true;
    // The flag records that the option was there at all, which parseOptions needs to insist on a
    // pty; the rate alone cannot tell a given 9600 from the default.
    case id::baud: o.baudGiven = true; return parseBaud(item, o.baud, error);
    case id::instant: o.instant = true; return true;
    case id::strictSequence: o.strictSequence = true; return true;
    case id::json: o.json = true; return true;
    case id::grade:
        // The only value accepted is strict. A bare --grade has no value and means breaches, so
        // --grade=strict followed by --grade ends as breaches.
        if (item.valueGiven && v != "strict") {
            error = cmdline::invalidArgument("--grade", v, "expected --grade or --grade=strict");
            return false;
        }
        o.grade = item.valueGiven ? Grade::strict : Grade::breaches;
        return true;
    case id::profile:
        // The names are compared through profileName, so their spelling is kept in one place. A
        // new profile must be added to this list, or its name is refused, and to the error text
        // below.
        for (const Profile p : {Profile::instant, Profile::measured, Profile::ipCamera, Profile::rawPort}) {
            if (v == profileName(p)) {
                o.profile = p;
                return true;
            }
        }
        error = cmdline::invalidArgument("--profile", v, "expected instant, measured, ip-camera or raw-port");
        return false;
    case id::idleAfter:
        if (!cmdline::numberValue(item, 1, 86400, n, error, "seconds")) {
            return false;
        }
        o.idleAfterS = static_cast<std::uint32_t>(n);
        return true;
    case id::record: o.record = v; return true;
    case id::event:
        if (std::string why; auto e = parseEvent(v, why)) {
            // Keeps the events sorted by time whatever order they are given in. upper_bound puts
            // an event after those of the same time, so equal times keep their order of arrival:
            // 5s, 2s, 5s becomes 2s, the first 5s, the second 5s.
            o.events.insert(std::upper_bound(o.events.begin(), o.events.end(), *e,
                                             [](const ScheduledEvent &a, const ScheduledEvent &b) {
                                                 return a.atMs < b.atMs;
                                             }),
                            *e);
            return true;
        } else {
            error = cmdline::invalidArgument("--event", v, why);
            return false;
        }
    case id::exam: o.exam = true; return true;
    case id::web: return parseWeb(v, o, error);
    case id::help: o.help = true; return true;
    case id::version: o.version = true; return true;
    // Each id of the table has its case above. An option added to the table without one would end
    // here and be accepted with no effect.
    default: return true;
    }
}

} // namespace

bool haveWebPage() noexcept { return CAMSIM_HAVE_WEB != 0; }

// The views returned point at string literals, so they stay valid for the whole run. parseOptions
// accepts these same names for --profile.
std::string_view profileName(Profile profile) noexcept {
    switch (profile) {
    case Profile::instant: return "instant";
    case Profile::measured: return "measured";
    case Profile::ipCamera: return "ip-camera";
    case Profile::rawPort: return "raw-port";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new Profile has no name.
    return "instant";
}

// Works out the pace in force, and needs the finished Options, since it weighs three of them. A
// --profile given wins over everything else.
Profile profileOf(const Options &o) noexcept {
    if (o.profile) {
        return *o.profile;
    }
    // --grade alone gives measured; --grade with --reply-delay 0 gives instant, because a delay
    // that was given counts even when it is zero. Without --grade the answer is instant.
    return o.grade != Grade::none && !o.replyDelayGiven ? Profile::measured : Profile::instant;
}

// The limits, defaults and ports in this text are typed by hand, such as 1 to 7 cameras or ports
// 5678 and 1259. A change to a constant or to a range in setValue has to be made here as well.
std::string usageText() {
    std::string text = "usage: camsim [--listen pty|tcp:[HOST:]PORT|udp:[HOST:][PORT]]... [--link PATH]\n"
           "              [--cameras N] [--reply-delay MS] [--fault NAME[=VALUE]]... [--seed N]\n"
           "              [--baud N] [--instant] [--strict-sequence] [--grade[=strict]]\n"
           "              [--profile NAME] [--idle-after S] [--record FILE] [--json]\n"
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
           "                      address in brackets: tcp:[::1]:5678, udp:[::1].\n"
           "                      --listen may be given for several endpoints at once;\n"
           "                      each reaches the one chain of cameras\n"
           "  --link PATH         with pty: a symbolic link PATH to the pseudo-terminal\n"
           "  --cameras N         a daisy chain of N cameras, 1 to 7 (default 1)\n"
           "  --reply-delay MS    every reply leaves MS milliseconds late\n"
           "  --fault NAME        how the camera answers, one of: silent (no reply),\n"
           "                      syntax (syntax error to all), busy (ACK, then not\n"
           "                      executable), garbage (bytes that are no reply), flood\n"
           "                      (answers as normal, and sends 5000 unasked ACKs\n"
           "                      z0 41 FF a second to the sender of the last message),\n"
           "                      none (the default); and any of these quirks:\n"
           "                      latency=MS, jitter=MS (replies late, and up to MS\n"
           "                      more), loss=P, duplicate=P, reorder=P (UDP datagrams,\n"
           "                      either way, with chance P from 0 to 1),\n"
           "                      disconnect-after=N (TCP closes, UDP and the pty go\n"
           "                      silent, after N messages), no-completion (ACK only),\n"
           "                      slow-inquiry=MS, busy-inquiry (buffer full while both\n"
           "                      sockets are busy), reply-port=PORT (UDP replies to\n"
           "                      that port), deaf-after-reply=MS (messages within MS of\n"
           "                      a reply are dropped), network-change (z0 38 FF at start\n"
           "                      and after power on), garble=P (pty: a reply byte\n"
           "                      changed). Repeat --fault to combine them\n"
           "  --seed N            the seed of the faults' chances (printed when one draws);\n"
           "                      the same seed and input give the same faults\n"
           "  --baud N            the pty's pace: 10 bits a byte each way (default 9600;\n"
           "                      0 for none)\n"
           "  --instant           travel jobs (recall, absolute, relative, home, reset,\n"
           "                      zoom, focus, zoom and focus direct) arrive at once\n"
           "  --strict-sequence   with udp: each sender's sequence numbers must count up\n"
           "                      by one from its first (or its reset); any other is\n"
           "                      answered 02 01 0F 01 and not carried out\n"
           "  --grade             exit status 1 when a controller committed a breach on\n"
           "                      its report card, 0 when none did; --grade=strict\n"
           "                      fails on advice too. Without --reply-delay or\n"
           "                      --profile it answers at the measured pace\n"
           "  --profile NAME      how the camera answers: instant (at once), measured\n"
           "                      (at a real camera's latencies, 34 to 123 ms, seeded),\n"
           "                      ip-camera (measured; 5 UDP controllers at most, no\n"
           "                      network change over IP) or raw-port (measured; raw\n"
           "                      VISCA without the header, on TCP 5678 and UDP 1259\n"
           "                      unless --listen is given)\n"
           "  --idle-after S      a drive a controller started and left running S\n"
           "                      seconds after its last message breaks a rule\n"
           "  --record FILE       JSON Lines of every message and reply in FILE\n"
           "  --event T:NAME[=V]  at time T (5s, 2.5s, 1500ms; a bare number is\n"
           "                      seconds) after the start: reset (TCP connections),\n"
           "                      drop=D (silent for D), power-cycle=B (booting for B,\n"
           "                      then a network change) or spurious-error; repeatable\n"
           "  --exam              the recovery exam: a seeded schedule of each event\n"
           "                      (or the --event ones), then how each controller came\n"
           "                      back, and the end; with --grade exit status 1 when\n"
           "                      one never recovered\n"
           "  --json              JSON Lines instead of text\n";
    // Put in between the two fixed parts because these lines depend on the build.
    text.append(webHelp());
    text.append("  -h, --help          show this help, then exit\n"
           "  -V, --version       show the version, then exit\n"
           "\n"
           "A value may follow its option after a space or after '=', and an option\n"
           "may be shortened to any unique prefix. Each message received is printed\n"
           "decoded, with the replies as they leave. SIGINT, SIGTERM, SIGHUP or\n"
           "SIGQUIT prints each camera's final state and each controller's report\n"
           "card, removes the --link link and exits 0 (1 with --grade after a\n"
           "breach); SIGUSR1 prints the report cards and goes on.\n"
           "\n"
           "Exit status: 0 when stopped by a signal, 1 if an endpoint or the web\n"
           "page cannot be opened or the output cannot be written, 2 for usage\n"
           "errors.\n");
    return text;
}

// Runs in a fixed order: split, store, help or version, defaults, then the checks across options.
bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error) {
    std::vector<cmdline::Item> items;
    if (!cmdline::parseOptionsOnly(args, knownOptions, items, error)) {
        return false;
    }
    for (const cmdline::Item &item : items) {
        if (!setValue(item, o, error)) {
            return false;
        }
    }
    // Leaves before the defaults and the checks below, so --help works beside a --link that has no
    // pty. Values are stored first, so a value refused by setValue is still an error beside
    // --help.
    if (o.help || o.version) {
        return true;
    }
    if (o.listens.empty() && o.profile == Profile::rawPort) {
        // A raw-port camera's own ports: raw VISCA on TCP 5678 and UDP 1259.
        o.listens.push_back({Transport::tcp, Listen{}.host, rawTcpPort});
        o.listens.push_back({Transport::udp, Listen{}.host, rawUdpPort});
    }
    // The defaults go in before the checks, which then judge the endpoints that will be opened:
    // --link with no --listen passes on the default pty, while --link with --profile raw-port is
    // refused, as that lists only TCP and UDP.
    if (o.listens.empty()) {
        o.listens.push_back({});
    }
    if (o.link && !listensOn(o, Transport::pty)) {
        error = "option '--link' needs '--listen pty'";
        return false;
    }
    if (o.baudGiven && !listensOn(o, Transport::pty)) {
        error = "option '--baud' needs '--listen pty'";
        return false;
    }
    if (o.strictSequence && !listensOn(o, Transport::udp)) {
        error = "option '--strict-sequence' needs '--listen udp:[HOST:][PORT]'";
        return false;
    }
    return true;
}

// One endpoint of the kind is enough, so --baud is accepted with a pty and a TCP port together. An
// empty list gives false.
bool listensOn(const Options &o, Transport transport) noexcept {
    return std::any_of(o.listens.begin(), o.listens.end(), [&](const Listen &l) { return l.transport == transport; });
}

} // namespace camsim::app
