/*
 * Turns the command line into an Options record, or into an error text for the user.
 * cmdline::parse matches the arguments against knownOptions, and parseOptions then stores each
 * item through setFlag or setValue. Only when all of them are stored does checkCombination judge
 * which may be used together, so the order of the options does not affect that verdict. The help
 * text is kept apart from the table, so a change to an option has to be made in both.
 */
#include "cli/options.h"

#include "cmdline/cmdline.h"
#include "link/open_link.h"
#include "netio/host_port.h"

namespace ptzhost {
namespace {

// Addresses count from 0: address 0 gives header 81 and address 6 gives 87. The largest --cameras
// value is derived from this too, as 6 + 1 = 7.
constexpr int highestAddress = 6; // headers 81..87
// Ten minutes.
constexpr std::int64_t longestReplyTimeoutMs = 600000;

// Travels through the cmdline library as a plain int and is cast back in setValue and
// parseOptions. Nothing is indexed by it, so the order of the names has no meaning.
enum class Id { driver, port, localPort, address, params, cameras, replyTimeout, timeline, fast, json, interactive, web, list, listInquiries, probe, reconnect, noReconnect, help, version };

using cmdline::Takes;
// By default an option is a flag without a short name; '\0' stands for none.
constexpr cmdline::Option option(const char *name, Id id, Takes takes = Takes::nothing, char shortName = '\0') {
    return {name, static_cast<int>(id), takes, shortName};
}

// The Takes column decides who handles an option: those that take nothing go to setFlag, the rest
// to setValue. A new entry needs its case there as well, because both switches pass over an id
// they do not know without an error. The driver path, port, timeline and web address must not be
// empty, since an empty string in those fields means that the option was not given.
constexpr cmdline::Option knownOptions[] = {
    option("driver", Id::driver, Takes::nonEmptyValue),   option("port", Id::port, Takes::nonEmptyValue),
    option("address", Id::address, Takes::value),         option("params", Id::params, Takes::value),
    option("cameras", Id::cameras, Takes::value),
    option("reply-timeout", Id::replyTimeout, Takes::value),
    option("timeline", Id::timeline, Takes::nonEmptyValue),
    option("fast", Id::fast),                             option("json", Id::json),
    option("interactive", Id::interactive),               option("list", Id::list),
    option("web", Id::web, Takes::nonEmptyValue),
    option("local-port", Id::localPort, Takes::value),    option("probe", Id::probe),
    option("list-inquiries", Id::listInquiries),
    option("reconnect", Id::reconnect),                   option("no-reconnect", Id::noReconnect),
    option("help", Id::help, Takes::nothing, 'h'),        option("version", Id::version, Takes::nothing, 'V'),
};

// False, with the error, for a number out of its range.
bool setValue(const cmdline::Item &item, Options &o, std::string &error) {
    const std::string &value = item.value;
    std::int64_t n = 0;
    // The texts are stored as they stand; the numbers are checked against their range first, and a
    // refused one leaves its field untouched.
    switch (static_cast<Id>(item.option->id)) {
    case Id::driver: o.driverPath = value; return true;
    case Id::port: o.port = value; return true;
    // An empty text is allowed and still counts as given, because params is an optional.
    case Id::params: o.params = value; return true;
    case Id::timeline: o.timeline = value; return true;
    case Id::web: o.web = value; return true;
    case Id::localPort:
        if (!cmdline::numberValue(item, 0, 65535, n, error)) {
            return false;
        }
        // The range check above makes this cast lossless: 65535 is the largest value that 16 bits
        // hold.
        o.localPort = static_cast<std::uint16_t>(n);
        return true;
    case Id::address:
        if (!cmdline::numberValue(item, 0, highestAddress, n, error)) {
            return false;
        }
        o.address = static_cast<int>(n);
        return true;
    case Id::cameras:
        // Camera K gets address K-1, so with addresses 0 to 6 there is room for cameras 1 to 7.
        if (!cmdline::numberValue(item, 1, highestAddress + 1, n, error)) {
            return false;
        }
        o.cameras = static_cast<int>(n);
        return true;
    case Id::replyTimeout:
        if (!cmdline::numberValue(item, 1, longestReplyTimeoutMs, n, error, "milliseconds")) {
            return false;
        }
        o.replyTimeoutMs = n;
        return true;
    // Reached only by an id without a case above; it stores nothing and reports no error.
    default: return true;
    }
}

// Cannot fail: a flag has no value to check.
void setFlag(Id id, Options &o) {
    switch (id) {
    case Id::fast: o.fast = true; break;
    case Id::json: o.json = true; break;
    case Id::interactive: o.interactive = true; break;
    case Id::list: o.list = true; break;
    case Id::listInquiries: o.listInquiries = true; break;
    case Id::probe: o.probe = true; break;
    // This flag and the next write the same field, so when both are stored the later one wins.
    case Id::reconnect: o.reconnect = true; break;
    case Id::noReconnect: o.reconnect = false; break;
    case Id::help: o.help = true; break;
    case Id::version: o.version = true; break;
    default: break;
    }
}

// --web [HOST:]PORT, read as it will be bound; where the build has no web
// layer, the option says so.
bool checkWebAddress(const std::string &text, std::string &why) {
#ifdef PTZHOST_WEB
    // Parsed only to check the text; the result is dropped and Options keeps the string as typed.
    netio::HostPort address;
    if (!netio::parseListenAddress(text, webDefaultHost, address, why)) {
        // On the right, why still holds the parser's reason; it is wrapped in a message that names
        // the option and its argument.
        why = "invalid argument '" + text + "' for '--web': " + why;
        return false;
    }
    return true;
#else
    // Marks the parameter as used, which avoids a warning in a build without the web layer.
    static_cast<void>(text);
    why = "option '--web' is not in this build: it has no web page";
    return false;
#endif
}

// Reports the first conflict found, in the order of the branches, so later branches may rely on
// the earlier ones. The branch that calls checkWebAddress has an empty body because that function
// has already written the error.
bool checkCombination(const Options &o, bool haveScript, std::string &error) {
    // These three only print something, so no combination is refused beside them: --help with
    // --list and --fast still passes. A number out of range has been refused before this point.
    if (o.help || o.version || o.listInquiries) {
        return true;
    }
    PortSpec spec;
    // linkFor in main.cpp parses the same text again without looking at the result, and relies on
    // this check having passed.
    if (!parsePortSpec(o.port, spec, error)) {
        return false;
    }
    if (o.localPort && spec.kind != PortKind::udp) {
        error = "option '--local-port' needs '--port udp:HOST[:PORT]'";
    } else if (o.probe && (haveScript || o.interactive || o.list)) {
        // Since --probe and --list together stop here, the branches below that name one of the two
        // need not consider both.
        error = "option '--probe' takes no SCRIPT, '--interactive' or '--list'";
    } else if (o.address && o.params) {
        // Both are optionals, so --address 0 counts as given.
        error = "options '--address' and '--params' cannot be used together";
    } else if (o.cameras > 1 && (o.address || o.params)) {
        // Camera K gets address K; one address or one text cannot serve them all.
        error = std::string("option '--") + (o.address ? "address" : "params") +
                "' cannot be used with '--cameras' above 1 (camera K gets address K)";
    } else if (o.cameras > 1 && (o.probe || o.list)) {
        error = std::string("option '--") + (o.probe ? "probe" : "list") + "' cannot be used with '--cameras' above 1";
    } else if (!o.web.empty() && (haveScript || o.interactive || o.fast || o.list || o.probe)) {
        // The page is the run's input, in real time: a script or the
        // keyboard would drive the same cameras beside it.
        error = haveScript       ? "option '--web' takes no SCRIPT"
                : o.interactive  ? "options '--web' and '--interactive' cannot be used together"
                : o.fast         ? "options '--web' and '--fast' cannot be used together"
                : o.list         ? "options '--web' and '--list' cannot be used together"
                                 : "options '--web' and '--probe' cannot be used together";
    } else if (!o.web.empty() && !checkWebAddress(o.web, error)) {
    } else if (o.interactive && haveScript) {
        error = "option '--interactive' takes no SCRIPT";
    } else if (o.interactive && o.fast) {
        error = "options '--interactive' and '--fast' cannot be used together";
    } else if (o.interactive && o.json) {
        error = "options '--interactive' and '--json' cannot be used together";
    } else if (o.list && (haveScript || o.interactive || !o.port.empty() || o.fast)) {
        // The cause is found by elimination: with no script and no --interactive, an empty port
        // leaves --fast as the only one. With a port given, --port is named, even if --fast was
        // given too.
        error = haveScript       ? "option '--list' takes no SCRIPT"
                : o.interactive  ? "options '--list' and '--interactive' cannot be used together"
                : o.port.empty() ? "options '--list' and '--fast' cannot be used together"
                                 : "options '--list' and '--port' cannot be used together";
    } else if ((o.list || o.probe) && !o.timeline.empty()) {
        error = std::string("options '--") + (o.list ? "list" : "probe") + "' and '--timeline' cannot be used together";
    } else if (!o.list && !o.interactive && !o.probe && o.web.empty() && !haveScript) {
        // A script is needed only when nothing else gives the run its work: no list, keyboard,
        // probe or web page.
        error = "missing SCRIPT (a file, or - for standard input)";
    }
    // Success is read from the error text, so the caller must pass error in empty; text left from
    // before would make a good combination fail.
    return error.empty();
}

} // namespace

bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error) {
    std::vector<cmdline::Item> items;
    if (!cmdline::parse(args, knownOptions, items, error)) {
        return false;
    }
    // Kept apart from o.script, so that an empty SCRIPT argument still counts as one.
    bool haveScript = false;
    for (const cmdline::Item &item : items) {
        // An item without an option is a positional argument, the script's name. A second one is
        // refused and does not replace the first.
        if (item.option == nullptr) {
            if (haveScript) {
                error = "unexpected argument '" + item.value + "': only one SCRIPT is allowed";
                return false;
            }
            o.script = item.value;
            haveScript = true;
            continue;
        }
        // The same column of the table that told the parser whether to expect a value picks the
        // function here.
        if (item.option->takes == Takes::nothing) {
            setFlag(static_cast<Id>(item.option->id), o);
        } else if (!setValue(item, o, error)) {
            return false;
        }
    }
    // Must come after the loop: a check during it would miss the options still to be read.
    return checkCombination(o, haveScript, error);
}

// The limits are written out as text: --address 0 to 6 and --cameras 1 to 7 follow highestAddress
// and have to be changed along with it. The --web lines depend on PTZHOST_WEB just as
// checkWebAddress does, so the help and the error agree on whether the build has the page.
std::string usageText() {
    return "Usage: ptzhost [OPTION]... SCRIPT\n"
           "       ptzhost [OPTION]... --interactive\n"
           "       ptzhost [OPTION]... --web [HOST:]PORT\n"
           "       ptzhost [OPTION]... --list\n"
           "       ptzhost [OPTION]... --probe\n"
           "       ptzhost --list-inquiries\n"
           "Drive the camera driver library from a script (a file, or - for standard\n"
           "input), from the keyboard or from a page in the browser, or list what the\n"
           "driver announces. Without --port the frames go to a built-in simulated\n"
           "camera.\n"
           "\n"
           "  --driver PATH    the driver library file to load (default: the one beside\n"
           "                   this program, else the installed one in ../lib)\n"
           "  --port DEVICE    a real serial line, such as /dev/ttyUSB0 or COM3\n"
           "  --port tcp:HOST:PORT     raw VISCA over TCP (a serial device server)\n"
           "  --port udp:HOST[:PORT]   VISCA over IP, port 52381 by default\n"
           "                   (HOST: a name, an IPv4 address, or an IPv6 address in\n"
           "                   brackets, as in tcp:[::1]:5678 or udp:[::1])\n"
           "  --local-port N   with udp: the local port replies come to (default\n"
           "                   52381; 0 lets the system choose)\n"
           "  --address N      the camera address 0 to 6 (VISCA address N+1, as\n"
           "                   --probe shows), passed to the driver as\n"
           "                   <parameter name='address'>N</parameter>\n"
           "  --params TEXT    a parameter text passed to the driver as it stands\n"
           "  --cameras N      drive N cameras (1 to 7, default 1) on the one line:\n"
           "                   one driver instance per camera, camera K at VISCA\n"
           "                   address K (<parameter name='address'>K-1</parameter>);\n"
           "                   the script line 'camera K' chooses the one driven\n"
           "  --reply-timeout MS  how long a frame waits for its ACK, and after the\n"
           "                   ACK for its completion (default 1000; a preset recall\n"
           "                   gets 10 s for its completion)\n"
           "  --fast           tick without sleeping, on a virtual clock\n"
           "  --json           print one JSON object per line\n"
           "  --timeline FILE  when the run ends, write a picture of it to FILE, an SVG\n"
           "                   of the calls, the frames by kind and their replies\n"
           "  --interactive    control the camera from the keyboard\n"
           "  --reconnect, --no-reconnect  get a lost camera back, or end the run when\n"
           "                   it goes (the default with --interactive and --web:\n"
           "                   reconnect; for a script: end): TCP connects again, UDP\n"
           "                   resets the sequence number again, a serial device is\n"
           "                   opened again: first 0.25 s after the loss, then 0.5 s\n"
           "                   later, then once a second; back, the camera gets\n"
           "                   IF_Clear, the stop of what was moving, then what is\n"
           "                   still held\n"
#ifdef PTZHOST_WEB
           "  --web [HOST:]PORT  control the cameras from a page in the browser, served\n"
           "                   at HOST:PORT (127.0.0.1 unless HOST is given; port 0\n"
           "                   lets the system choose); runs until stopped (Ctrl-C)\n"
#else
           "  --web [HOST:]PORT  not in this build: it has no web page\n"
#endif
           "  --list           print the model list and the capabilities, then exit\n"
           "  --list-inquiries print the inquiry names that the script line\n"
           "                   'inquire NAME' takes, with their frames, then exit\n"
           "  --probe          find the cameras: IF_Clear, Address Set (which numbers\n"
           "                   the chain from 1), then each one's version and position,\n"
           "                   with the --address value that reaches it; * marks the\n"
           "                   one that --address (or the driver's default) reaches\n"
           "  -h, --help       show this help, then exit\n"
           "  -V, --version    show the version and the driver file, then exit\n"
           "\n"
           "Script lines (# starts a comment):\n"
           "  move PAN TILT ZOOM    stop    focus SPEED    focus auto    focus manual\n"
           "  iris VALUE    preset recall N    preset store N    exec CODE VALUE\n"
           "  wait DURATION   (200ms, 2s, 1.5s or 15t for ticks)\n"
           "  send HEX        a raw VISCA frame as it stands, e.g. send 81 01 04 07 02 FF\n"
           "  inquire NAME    an inquiry by name, e.g. inquire zoom-position\n"
           "  camera K        the lines after it drive camera K (with --cameras)\n"
           "\n"
           "Exit status:\n"
           "  0        every frame sent was completed (with --probe: a camera answered)\n"
           "  1        the driver, its capabilities, the device or the output failed,\n"
           "           or the timeline could not be written at the end\n"
           "  2        a usage or script error (a script over 1 MiB, a --timeline\n"
           "           that is one of the run's inputs); nothing was sent\n"
           "  3        a frame got an error reply, went unanswered, was cancelled by\n"
           "           the camera with no cancel of the run's, or ended ambiguous (its\n"
           "           replies could not be told from a late camera's), or frames\n"
           "           were dropped unsent while the camera was away or given up\n"
           "           while waiting for their turn; with --probe: no camera answered\n"
           "  128 + N  signal N stopped the run, after the camera was stopped\n";
}

} // namespace ptzhost
