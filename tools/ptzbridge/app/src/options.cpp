/*
 * Turns the bridge's command-line words into an Options, or into one error message, and supplies
 * the usage text. parseOptions first lets cmdline split the words against a fixed table, then
 * takes the items in the order given, handing endpoint texts to parseCamera, parseListen and
 * parseWeb. Checks that involve several options wait until every item has been read, so the order
 * on the command line does not affect them. The last check compares the files the bridge would
 * write with one another and with a serial camera's device. Functions here report failure by
 * returning false with a message filled in, and the first failure ends the parse.
 */
#include "ptzbridge_app/options.h"

#include <filesystem>
#include <system_error>

#include "cmdline/cmdline.h"
#include "netio/host_port.h"
#include "visca/over_ip.h"

namespace ptzbridge::app {
namespace {

using cmdline::Takes;

namespace id {
// These ids join a row of knownOptions to its case in parseOptions. An id that has a row but no
// case would be accepted and do nothing, because the switch's default is silent.
enum : int { camera = 1, cameraFrom, line, listen, link, cameras, replyTimeout, maxControllers, idleAfter, noReconnect, json, web, help, version, grade, record };
}

// The value rule in each row is applied while cmdline splits the words, before parseOptions looks
// at an item. Only the grade option may come with or without a value, which is why its case asks
// whether one was given.
constexpr cmdline::Option knownOptions[] = {
    {"camera", id::camera, Takes::nonEmptyValue},
    {"camera-from", id::cameraFrom, Takes::nonEmptyValue},
    {"line", id::line, Takes::nonEmptyValue},
    {"listen", id::listen, Takes::nonEmptyValue},
    {"link", id::link, Takes::nonEmptyValue},
    {"cameras", id::cameras, Takes::nonEmptyValue},
    {"reply-timeout", id::replyTimeout, Takes::nonEmptyValue},
    {"max-controllers", id::maxControllers, Takes::nonEmptyValue},
    {"idle-after", id::idleAfter, Takes::nonEmptyValue},
    {"no-reconnect", id::noReconnect, Takes::nothing},
    {"json", id::json, Takes::nothing},
    {"web", id::web, Takes::nonEmptyValue},
    {"record", id::record, Takes::nonEmptyValue},
    {"help", id::help, Takes::nothing, 'h'},
    {"version", id::version, Takes::nothing, 'V'},
    {"grade", id::grade, Takes::optionalValue},
};

// Giving rfind the start position 0 lets it match only at the very beginning, so a long text is
// not searched for a later occurrence.
bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// "tpc:HOST:PORT" and the like: a word and a colon, an endpoint misspelt
// rather than a device. COM3: is a Windows port.
bool looksLikeScheme(const std::string &text) {
    const auto colon = text.find(':');
    // With no colon, or nothing before it, there is no word to take for a scheme, so /dev/ttyUSB0
    // goes on to be a serial device.
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string word = text.substr(0, colon);
    // One character other than a letter or a hyphen rules a scheme out. COM3: already ends here
    // because of its digit, and so does a device path with a slash before its first colon.
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") != std::string::npos) {
        return false;
    }
    // The name has to be longer than the three letters, so a bare com: still counts as a misspelt
    // endpoint.
    const bool comPort = word.size() > 3 && (word.compare(0, 3, "COM") == 0 || word.compare(0, 3, "com") == 0);
    return !comPort;
}

// [HOST:]PORT: loopback unless a host is given.
bool parseWeb(const std::string &text, Options &o, std::string &error) {
    // Tested before the value is parsed, so a build without the page gives this reason even when
    // the address is malformed too.
    if (!haveWebPage()) {
        error = "option '--web' is not in this build: it has no web page";
        return false;
    }
    netio::HostPort where;
    std::string why;
    if (!netio::parseListenAddress(text, "127.0.0.1", where, why)) {
        error = cmdline::invalidArgument("--web", text, why);
        return false;
    }
    // The port is dereferenced without a test, so this line depends on parseListenAddress having
    // set one whenever it returns true.
    o.web = WebAddress{where.host, *where.port};
    return true;
}

// The --web lines of the help, as this build has it.
std::string webHelp() {
    if (!haveWebPage()) {
        return "  --web [HOST:]PORT   not in this build: it has no web page\n";
    }
    return "  --web [HOST:]PORT   a live view of the bridge in a browser, on 127.0.0.1\n"
           "                      (or HOST) at PORT, 0 to let the system choose; the\n"
           "                      URL is printed. GET /state answers it as JSON\n";
}

// Whether two names reach one file: by the file's identity where both
// exist (a link, another spelling, a device), by the name made absolute
// where one does not exist yet (a dangling link to an old pty among them)
// or where asking could open a device (a serial port on Windows).
bool sameFile(const std::string &a, const std::string &b, bool byIdentity = true) {
    namespace fs = std::filesystem;
    // Passing an error_code picks the overloads that report failure through it instead of
    // throwing, which matters because a path that does not exist yet is an ordinary case here.
    std::error_code ec;
    // Neither an error nor a plain "different" is final: both go on to the comparison by name.
    if (byIdentity && fs::equivalent(a, b, ec) && !ec) {
        return true;
    }
    // weakly_canonical resolves the links in the part of the path that exists and tidies the rest
    // as text. In a directory with no entry x, the names x/../log and log therefore compare equal
    // before log is created.
    const fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec) {
        // A path that cannot be resolved counts as a different file, so the option is not refused
        // on that ground.
        return false;
    }
    const fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ec && pa == pb;
}

// What the bridge writes never reaches what it reads or another thing it
// writes: the record and each pty's link against the serial camera's
// device, and against one another.
bool outputsApart(const Options &o, std::string &error) {
    struct Named {
        std::string what; // as the message names it
        std::string path;
    };
    // The record goes in first and the links follow in listener order. As the loop below names the
    // later entry first, a clash between the two reads "--link ... is the same file as --record
    // ...".
    std::vector<Named> outputs;
    if (!o.record.empty()) {
        outputs.push_back({"--record '" + o.record + "'", o.record});
    }
    for (const ListenEndpoint &l : o.listens) {
        if (!l.link.empty()) {
            outputs.push_back({"--link '" + l.link + "'", l.link});
        }
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
#ifdef _WIN32
        constexpr bool deviceByIdentity = false;
#else
        constexpr bool deviceByIdentity = true;
#endif
        // Only a serial camera is reached through a path in the file system; for the other kinds
        // there is no device name to compare.
        if (o.camera.kind == CameraKind::serial && sameFile(outputs[i].path, o.camera.device, deviceByIdentity)) {
            error = outputs[i].what + " is the same file as the camera '" + o.camera.device +
                    "': an output never overwrites an input";
            return false;
        }
        // Stopping at j < i compares each pair once and keeps an output from being compared with
        // itself.
        for (std::size_t j = 0; j < i; ++j) {
            if (sameFile(outputs[i].path, outputs[j].path)) {
                error = outputs[i].what + " is the same file as " + outputs[j].what +
                        ": an output never overwrites another";
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Chooses the kind of camera from the start of the text: the exact word sim, then the three
// network prefixes, then a serial device for whatever does not look like a misspelt scheme. The
// result is reset first, so nothing from an earlier call survives, but after a failure it can be
// partly filled and must not be used.
bool parseCamera(const std::string &text, CameraEndpoint &out, std::string &why) {
    out = {};
    out.text = text;
    // The whole text has to match, so a device file that happens to be called sim can still be
    // named as ./sim.
    if (text == "sim") {
        out.kind = CameraKind::sim;
        return true;
    }
    std::string rest;
    // The order of these tests is free, since none of the prefixes begins another: udp-bare: has a
    // hyphen where udp: has its colon.
    if (startsWith(text, "tcp:")) {
        out.kind = CameraKind::tcp;
        rest = text.substr(4);
    } else if (startsWith(text, "udp:")) {
        out.kind = CameraKind::udp;
        rest = text.substr(4);
    } else if (startsWith(text, "udp-bare:")) {
        out.kind = CameraKind::udpBare;
        rest = text.substr(9);
    } else if (looksLikeScheme(text)) {
        why = "expected sim, tcp:HOST:PORT, udp:HOST[:PORT], udp-bare:HOST[:PORT] or a serial device";
        return false;
    } else {
        // The name is taken as it stands; whether such a device exists is not asked here.
        out.kind = CameraKind::serial;
        out.device = text;
        return true;
    }
    netio::HostPort where;
    if (!netio::parseHostPort(rest, where, why, 1)) {
        return false;
    }
    // A missing port is refused for TCP alone, as the two UDP kinds have a default to fall back
    // on.
    if (!where.port && out.kind == CameraKind::tcp) {
        why = "expected tcp:HOST:PORT, with a port";
        return false;
    }
    out.host = where.host;
    // For example udp:HOST gets standardPort and udp-bare:HOST gets bareUdpPort, while a port in
    // the text wins over both. A TCP camera always has its own port by now.
    out.port = where.port.value_or(out.kind == CameraKind::udp ? visca::ip::standardPort : bareUdpPort);
    return true;
}

// Takes the optional @N off the end first, then reads what is left as an endpoint. With pty@3 the
// camera becomes 3 and the remaining text is pty; without an @ the camera keeps the default of
// ListenEndpoint.
bool parseListen(const std::string &text, ListenEndpoint &out, std::string &why) {
    out = {};
    std::string spec = text;
    if (const auto at = spec.rfind('@'); at != std::string::npos) {
        std::int64_t n = 0;
        if (!cmdline::number(spec.substr(at + 1), 1, 7, n)) {
            why = "the camera after '@' is 1 to 7";
            return false;
        }
        // The cast loses nothing, as the value has just been limited to 1 to 7.
        out.camera = static_cast<std::uint8_t>(n);
        spec.resize(at);
    }
    if (spec == "pty") {
#ifdef _WIN32
        why = "a pseudo-terminal is not available on Windows: use tcp: or udp:";
        return false;
#else
        out.kind = ListenKind::pty;
        out.host.clear();
        return true;
#endif
    }
    std::string rest;
    if (startsWith(spec, "tcp:")) {
        out.kind = ListenKind::tcp;
        rest = spec.substr(4);
    } else if (startsWith(spec, "udp:")) {
        out.kind = ListenKind::udp;
        rest = spec.substr(4);
    } else if (startsWith(spec, "udp-bare:")) {
        out.kind = ListenKind::udpBare;
        rest = spec.substr(9);
    } else {
        why = "expected pty, tcp:[HOST:]PORT, udp:[HOST:][PORT] or udp-bare:[HOST:][PORT], each with an optional @N";
        return false;
    }
    // TCP gets a value here as well but never uses it: both ways of leaving out its port are
    // refused below.
    const std::uint16_t defaultPort = out.kind == ListenKind::udp ? visca::ip::standardPort : bareUdpPort;
    if (rest.empty()) {
        if (out.kind == ListenKind::tcp) {
            why = "expected tcp:[HOST:]PORT, with a port";
            return false;
        }
        // A bare udp: or udp-bare: is complete: the host stays at the default of ListenEndpoint
        // and only the port is filled in.
        out.port = defaultPort;
        return true;
    }
    // A port alone listens on loopback.
    const bool portOnly = !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    netio::HostPort where;
    // Digits alone could be mistaken for a host, so the default host is put in front: tcp:5678 is
    // parsed as that host, a colon and 5678. Text with any other character goes to the parser
    // unchanged.
    if (!netio::parseHostPort(portOnly ? out.host + ":" + rest : rest, where, why)) {
        return false;
    }
    if (!where.port && out.kind == ListenKind::tcp) {
        why = "expected tcp:[HOST:]PORT, with a port";
        return false;
    }
    out.host = where.host;
    out.port = where.port.value_or(defaultPort);
    return true;
}

// Settled when the program is compiled, so parseWeb and webHelp agree within one build. The macro
// has to be defined as a number, with 0 meaning no page.
bool haveWebPage() noexcept { return PTZBRIDGE_HAVE_WEB != 0; }

// Adds to the Options it is given and does not reset it, so the caller should pass a fresh one.
// After a false return some fields may already be set. Listeners and links add up when repeated, a
// second camera is an error, and for the other options that take a value the last one given wins.
bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error) {
    std::vector<cmdline::Item> items;
    if (!cmdline::parseOptionsOnly(args, knownOptions, items, error)) {
        return false;
    }
    std::vector<std::string> links; // for the pty listeners, in order
    for (const cmdline::Item &item : items) {
        std::string why;
        std::int64_t n = 0;
        switch (item.option->id) {
        case id::camera:
            if (o.cameraGiven) {
                error = "option '--camera' given twice: the bridge serves one camera line";
                return false;
            }
            if (!parseCamera(item.value, o.camera, why)) {
                error = cmdline::invalidArgument("--camera", item.value, why);
                return false;
            }
            o.cameraGiven = true;
            break;
        case id::cameraFrom: {
            netio::HostPort from;
            if (!netio::parseHostPort(item.value, from, why)) {
                error = cmdline::invalidArgument("--camera-from", item.value, why);
                return false;
            }
            o.cameraFrom = from.host;
            // This default does not depend on the camera's kind: the local port is standardPort
            // for udp-bare: too.
            o.cameraFromPort = from.port.value_or(visca::ip::standardPort);
            o.cameraFromGiven = true;
            break;
        }
        case id::line:
            if (!serialline::parseLineSettings(item.value, o.line, why)) {
                error = cmdline::invalidArgument("--line", item.value, why);
                return false;
            }
            o.lineGiven = true;
            break;
        case id::listen: {
            ListenEndpoint l;
            if (!parseListen(item.value, l, why)) {
                error = cmdline::invalidArgument("--listen", item.value, why);
                return false;
            }
            o.listens.push_back(l);
            break;
        }
        // A link cannot be given to its listener yet, since it may stand before the --listen pty
        // it belongs to; the pairing is done after the loop.
        case id::link: links.push_back(item.value); break;
        case id::cameras:
            // numberValue receives error itself, not why, so its message is returned without being
            // wrapped by invalidArgument.
            if (!cmdline::numberValue(item, 1, 7, n, error)) {
                return false;
            }
            o.cameras = static_cast<std::uint8_t>(n);
            o.camerasGiven = true;
            break;
        case id::replyTimeout:
            if (!cmdline::numberValue(item, 10, 60000, n, error, "milliseconds")) {
                return false;
            }
            o.replyTimeoutMs = static_cast<std::uint32_t>(n);
            break;
        case id::maxControllers:
            if (!cmdline::numberValue(item, 1, 256, n, error)) {
                return false;
            }
            o.maxControllers = static_cast<std::uint32_t>(n);
            break;
        case id::idleAfter:
            if (!cmdline::numberValue(item, 1, 86400, n, error, "seconds")) {
                return false;
            }
            o.idleAfterS = static_cast<std::uint32_t>(n);
            break;
        case id::noReconnect: o.reconnect = false; break;
        case id::json: o.json = true; break;
        case id::grade:
            // A bare --grade has no value and selects breaches, --grade=strict selects strict, and
            // any other word, such as --grade=all, is refused.
            if (item.valueGiven && item.value != "strict") {
                error = cmdline::invalidArgument("--grade", item.value, "expected --grade or --grade=strict");
                return false;
            }
            o.grade = item.valueGiven ? Grade::strict : Grade::breaches;
            break;
        case id::web:
            if (!parseWeb(item.value, o, error)) {
                return false;
            }
            break;
        case id::record: o.record = item.value; break;
        case id::help: o.help = true; break;
        case id::version: o.version = true; break;
        default: break;
        }
    }
    // Help and version excuse the missing camera and listener, but not a faulty option: --help
    // --cameras 9 still fails in the loop above.
    if (o.help || o.version) {
        return true;
    }
    if (!o.cameraGiven) {
        error = "option '--camera' is required (sim for the built-in camera)";
        return false;
    }
    if (o.listens.empty()) {
        error = "option '--listen' is required at least once";
        return false;
    }
    // Checked here and not in the loop because --camera may come after --camera-from.
    if (o.cameraFromGiven && o.camera.kind != CameraKind::udp && o.camera.kind != CameraKind::udpBare) {
        error = "option '--camera-from' needs a UDP camera (udp: or udp-bare:)";
        return false;
    }
    if (o.lineGiven && o.camera.kind != CameraKind::serial) {
        error = "option '--line' needs a serial camera (--camera DEVICE)";
        return false;
    }
    if (o.camerasGiven && o.camera.kind != CameraKind::sim) {
        error = "option '--cameras' needs '--camera sim'";
        return false;
    }
    std::size_t linked = 0;
    // Hands out the links in order to the pty listeners and passes over the rest. With listeners
    // tcp, pty, pty and one link, the first pty gets it and the second has none.
    for (ListenEndpoint &l : o.listens) {
        if (l.kind == ListenKind::pty && linked < links.size()) {
            l.link = links[linked++];
        }
    }
    // A link left over has no pty to point to. Two links with one pty listener leave linked at 1
    // and end in "given 2 times, for 1 pty listener".
    if (linked < links.size()) {
        error = "option '--link' needs a '--listen pty' of its own (given " + std::to_string(links.size()) +
                (links.size() == 1 ? " time" : " times") + ", for " + std::to_string(linked) +
                (linked == 1 ? " pty listener)" : " pty listeners)");
        return false;
    }
    for (const ListenEndpoint &l : o.listens) {
        // Only the built-in chain has a length known at this point, so --listen pty@3 with
        // --cameras 2 is refused because 3 is above 2. For a real camera line the number passes
        // unchecked.
        if (l.camera > o.cameras && o.camera.kind == CameraKind::sim) {
            error = "option '--listen': camera " + std::to_string(l.camera) + " is not in the chain of " +
                    std::to_string(o.cameras);
            return false;
        }
    }
    // Has to come after the links are handed out, because it reads them from the listeners. It is
    // also the one check that consults the file system, so the plain usage errors are found before
    // it.
    return outputsApart(o, error);
}

// Only the lines from webHelp vary with the build. The ranges and the defaults in brackets are
// plain text, not computed, so a change to a limit in parseOptions or to a default in Options has
// to be repeated here.
std::string usageText() {
    return std::string("usage: ptzbridge --camera ENDPOINT [--camera-from HOST[:PORT]]\n"
           "                 --listen ENDPOINT[@N]... [--link PATH]... [--cameras N]\n"
           "                 [--line BAUD,DPS]\n"
           "                 [--reply-timeout MS] [--max-controllers N] [--idle-after S]\n"
           "                 [--no-reconnect] [--json] [--grade[=strict]] [--web [HOST:]PORT]\n"
           "                 [--record FILE]\n"
           "       ptzbridge --help | --version\n"
           "A VISCA bridge: several controllers on one camera line, each reply to the\n"
           "controller that asked.\n"
           "\n"
           "  --camera ENDPOINT   the camera line: sim (the built-in camera chain),\n"
           "                      tcp:HOST:PORT (raw VISCA), udp:HOST[:PORT] (VISCA over\n"
           "                      IP with the header, port 52381), udp-bare:HOST[:PORT]\n"
           "                      (VISCA without the header, port 1259), or a serial\n"
           "                      device (/dev/ttyUSB0, COM3): the bridge sends Address\n"
           "                      Set and IF_Clear to all when the line opens, and\n"
           "                      learns how many cameras the chain has\n"
           "  --camera-from HOST[:PORT]\n"
           "                      with a UDP camera: the local address its messages\n"
           "                      are sent from and its replies come back to, port\n"
           "                      52381 unless given (a camera that replies to port\n"
           "                      52381 of its sender; a loopback address such as\n"
           "                      127.0.0.2 leaves 52381 on 127.0.0.1 to others)\n"
           "  --line BAUD,DPS     with a serial camera: the line's settings, as ptzhost\n"
           "                      reads them (9600,8N1)\n"
           "  --listen ENDPOINT   where controllers connect, repeatable: pty (a\n"
           "                      pseudo-terminal for a serial controller, its path\n"
           "                      printed), tcp:[HOST:]PORT (raw VISCA),\n"
           "                      udp:[HOST:][PORT] (with or without the header, port\n"
           "                      52381), udp-bare:[HOST:][PORT] (the same, port 1259);\n"
           "                      HOST is 127.0.0.1 unless given, PORT 0 lets the\n"
           "                      system choose. ENDPOINT@N shows camera N of the\n"
           "                      chain alone, as address 1; without it the chain's\n"
           "                      addresses pass unchanged\n"
           "  --link PATH         a symbolic link PATH to a pty listener's\n"
           "                      pseudo-terminal, repeatable: the first --link to the\n"
           "                      first --listen pty, and so on\n"
           "  --cameras N         cameras in the built-in chain, 1 to 7 (1)\n"
           "  --reply-timeout MS  how long a message holds the camera line without an\n"
           "                      answer (1000)\n"
           "  --max-controllers N controllers at once; more are refused (16)\n"
           "  --idle-after S      when full, a new UDP sender takes the place of one\n"
           "                      silent for S seconds (60)\n"
           "  --no-reconnect      end when the camera line closes or fails, instead of\n"
           "                      answering \"not executable\" and connecting again\n"
           "  --json              one JSON object a line for every event\n"
           "  --record FILE       every message and reply on both sides of the bridge as\n"
           "                      JSON Lines in FILE (emptied first), camsim's format\n"
           "  --grade[=strict]    exit status 1 when a controller's report card has a\n"
           "                      breach (with =strict, advice too)\n") +
           webHelp() +
           "  -h, --help          show this help, then exit\n"
           "  -V, --version       show the version, then exit\n"
           "\n"
           "Ends on SIGINT, SIGTERM or SIGHUP, after stopping the cameras it drove.\n"
           "Exit status: 0 when stopped; 1 when the camera, an endpoint or the web page\n"
           "cannot be opened at start, the camera line fails with --no-reconnect, a\n"
           "camera driven could not be stopped on the way out, --grade finds a fault on\n"
           "a report card, or the record could not be written; 2 for usage errors (a\n"
           "--record file that cannot be written, or that names the camera or a --link,\n"
           "too).\n";
}

} // namespace ptzbridge::app
