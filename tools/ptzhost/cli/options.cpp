/*
 * Turns the argument list into an Options value in one pass from left to right, and holds the help
 * text. parseOptions sorts each argument into script name, short option or long option; a long
 * name goes through findOption to a row of knownOptions, whose Id tells setValue or setFlag which
 * field to write. Rules between options wait for checkCombination after the pass, so the order of
 * the options does not matter to them. The first problem ends the parse with a message, and the
 * Options may then be partly filled.
 */
#include "cli/options.h"

#include <charconv>

#include "link/open_link.h"

namespace ptzhost {
namespace {

// The driver counts from 0, one below the number on the wire, so 6 is camera 7. The message in
// setValue and the help text spell the range out and must change with it.
constexpr int highestAddress = 6; // headers 81..87
// Ten minutes. The message in setValue repeats the number.
constexpr std::int64_t longestReplyTimeoutMs = 600000;

// Ties a row of knownOptions to its case in setValue or setFlag. A new option needs both, because
// the default branches ignore an Id they do not handle.
enum class Id { driver, port, localPort, address, params, replyTimeout, timeline, fast, json, interactive, list, probe, help, version };

// takesValue decides whether the Id goes to setValue with a text or to setFlag without one.
struct OptionInfo {
    const char *name;
    Id id;
    bool takesValue;
};

// The order of the rows has no effect, but their spelling decides which prefixes work: --po is
// port, while --p also fits params and probe and is refused. A new name can make a prefix
// ambiguous that worked before.
constexpr OptionInfo knownOptions[] = {
    {"driver", Id::driver, true},  {"port", Id::port, true},      {"address", Id::address, true},
    {"params", Id::params, true},  {"reply-timeout", Id::replyTimeout, true},
    {"timeline", Id::timeline, true},
    {"fast", Id::fast, false},     {"json", Id::json, false},
    {"interactive", Id::interactive, false}, {"list", Id::list, false},
    {"local-port", Id::localPort, true}, {"probe", Id::probe, false},
    {"help", Id::help, false},     {"version", Id::version, false},
};

// Exact name, or the one option that the text is a prefix of.
const OptionInfo *findOption(const std::string &name, std::string &error) {
    // Holds the latest prefix match and is used only when there was exactly one. It points into
    // the constant table, so the result stays valid after the call.
    const OptionInfo *match = nullptr;
    int prefixMatches = 0;
    for (const OptionInfo &info : knownOptions) {
        const std::string full = info.name;
        // An exact name wins at once, so an option would stay reachable even if its name began a
        // longer one.
        if (full == name) {
            return &info;
        }
        // Compares only as many characters as were typed. An empty name, as in --=x, fits every
        // row and so ends as ambiguous.
        if (full.compare(0, name.size(), name) == 0) {
            match = &info;
            ++prefixMatches;
        }
    }
    if (prefixMatches == 1) {
        return match;
    }
    error = prefixMatches == 0 ? "unrecognized option '--" + name + "'"
                               : "option '--" + name + "' is ambiguous";
    return nullptr;
}

// Stores one option's value, overwriting an earlier one, so the last of a repeated option counts.
// Numbers are stored only after their checks pass. from_chars skips no spaces and accepts no plus
// sign, and the whole text must be used up: 5x stops at the x and is refused.
bool setValue(Id id, const std::string &value, Options &o, std::string &error) {
    switch (id) {
    case Id::driver: o.driverPath = value; break;
    case Id::port: o.port = value; break;
    case Id::params: o.params = value; break;
    case Id::timeline: o.timeline = value; break;
    case Id::localPort: {
        // Unsigned, so that from_chars rejects a minus sign; 70000 parses and then fails the upper
        // limit.
        unsigned n = 0;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || n > 65535) {
            error = "invalid argument '" + value + "' for '--local-port': expected 0 to 65535";
            return false;
        }
        // Lossless after the check above. A given 0 differs from no option at all, which leaves
        // the optional empty.
        o.localPort = static_cast<std::uint16_t>(n);
        break;
    }
    case Id::address: {
        // Signed, so -1 parses and is caught by the range test, as 7 is.
        int n = -1;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
        if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 0 ||
            n > highestAddress) {
            error = "invalid argument '" + value + "' for '--address': expected 0 to 6";
            return false;
        }
        o.address = n;
        break;
    }
    case Id::replyTimeout: {
        std::int64_t ms = -1;
        const auto r = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || ms < 1 ||
            ms > longestReplyTimeoutMs) {
            error = "invalid argument '" + value +
                    "' for '--reply-timeout': expected 1 to 600000 milliseconds";
            return false;
        }
        o.replyTimeoutMs = ms;
        break;
    }
    default: break;
    }
    // For these three an empty text means "not given", so an explicit empty value would silently
    // select the default. An empty --params is allowed, because its optional tells the two apart.
    if ((id == Id::driver || id == Id::port || id == Id::timeline) && value.empty()) {
        error = std::string("option '--") +
                (id == Id::driver ? "driver" : id == Id::port ? "port" : "timeline") +
                "' needs a non-empty argument";
        return false;
    }
    return true;
}

// Flags only go from false to true, so repeating one changes nothing. The short forms -h and -V
// come here too.
void setFlag(Id id, Options &o) {
    switch (id) {
    case Id::fast: o.fast = true; break;
    case Id::json: o.json = true; break;
    case Id::interactive: o.interactive = true; break;
    case Id::list: o.list = true; break;
    case Id::probe: o.probe = true; break;
    case Id::help: o.help = true; break;
    case Id::version: o.version = true; break;
    default: break;
    }
}

// The tests form one chain, so only the first conflict found is reported.
bool checkCombination(const Options &o, bool haveScript, std::string &error) {
    // Help and version override every conflict between options, but an argument that parseOptions
    // could not read has already failed by now.
    if (o.help || o.version) {
        return true;
    }
    // Checked here so that a bad port is a usage error before the driver is loaded. The spec is
    // then dropped; run parses the text again.
    PortSpec spec;
    if (!parsePortSpec(o.port, spec, error)) {
        return false;
    }
    if (o.localPort && spec.kind != PortKind::udp) {
        error = "option '--local-port' needs '--port udp:HOST[:PORT]'";
    } else if (o.probe && (haveScript || o.interactive || o.list)) {
        error = "option '--probe' takes no SCRIPT, '--interactive' or '--list'";
    } else if (o.address && o.params) {
        error = "options '--address' and '--params' cannot be used together";
    } else if (o.interactive && haveScript) {
        error = "option '--interactive' takes no SCRIPT";
    } else if (o.interactive && o.fast) {
        error = "options '--interactive' and '--fast' cannot be used together";
    } else if (o.interactive && o.json) {
        error = "options '--interactive' and '--json' cannot be used together";
    } else if (o.list && (haveScript || o.interactive || !o.port.empty() || o.fast)) {
        // Names the conflict in the order script, interactive, port, fast: with both --port and
        // --fast given, the message is about --port.
        error = haveScript       ? "option '--list' takes no SCRIPT"
                : o.interactive  ? "options '--list' and '--interactive' cannot be used together"
                : o.port.empty() ? "options '--list' and '--fast' cannot be used together"
                                 : "options '--list' and '--port' cannot be used together";
    } else if ((o.list || o.probe) && !o.timeline.empty()) {
        error = std::string("options '--") + (o.list ? "list" : "probe") + "' and '--timeline' cannot be used together";
    } else if (!o.list && !o.interactive && !o.probe && !haveScript) {
        // With no other mode chosen, a script is required; --json or --fast alone ends here.
        error = "missing SCRIPT (a file, or - for standard input)";
    }
    // Each conflict above wrote a message, so an empty error means success. That holds only if the
    // caller passed error in empty.
    return error.empty();
}

} // namespace

bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error) {
    bool haveScript = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // A lone dash stands for standard input and an empty argument counts as a script name.
        // Once the options have ended, everything is positional, so a script may be called -x, or
        // even a second "--".
        const bool positional = optionsEnded || arg == "-" || arg.empty() || arg[0] != '-';
        if (positional) {
            if (haveScript) {
                error = "unexpected argument '" + arg + "': only one SCRIPT is allowed";
                return false;
            }
            o.script = arg;
            haveScript = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Short options cannot be joined: -hV falls through to the invalid option error.
        if (arg == "-h" || arg == "-V") {
            setFlag(arg == "-h" ? Id::help : Id::version, o);
            continue;
        }
        if (arg.size() < 3 || arg[1] != '-') {
            error = "invalid option '" + arg + "'";
            return false;
        }
        // The first equals sign splits the argument, so the value may contain more: --params=a=b
        // gives a=b. In --port=COM3 it is at index 6, and the 4 characters from index 2 are the
        // name.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionInfo *info = findOption(name, error);
        if (info == nullptr) {
            return false;
        }
        // Messages use the full name from the table, even when a prefix was typed.
        const std::string optionName = std::string("--") + info->name;
        if (!info->takesValue) {
            // Refuses --fast= as well, although nothing follows the equals sign.
            if (equals != std::string::npos) {
                error = "option '" + optionName + "' doesn't allow an argument";
                return false;
            }
            setFlag(info->id, o);
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            // May be empty, which is different from a missing value; setValue decides whether that
            // is allowed.
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like and moves the loop past it: in
            // --address --fast, the text --fast becomes the address and is refused as a number.
            value = args[++i];
        } else {
            error = "option '" + optionName + "' requires an argument";
            return false;
        }
        if (!setValue(info->id, value, o, error)) {
            return false;
        }
    }
    return checkCombination(o, haveScript, error);
}

// All literal text: ranges and defaults are written by hand, so a change to a limit or to the
// option table has to be repeated here.
std::string usageText() {
    return "Usage: ptzhost [OPTION]... SCRIPT\n"
           "       ptzhost [OPTION]... --interactive\n"
           "       ptzhost [OPTION]... --list\n"
           "       ptzhost [OPTION]... --probe\n"
           "Drive the camera driver library from a script (a file, or - for standard\n"
           "input), from the keyboard, or list what the driver announces. Without\n"
           "--port the frames go to a built-in simulated camera.\n"
           "\n"
           "  --driver PATH    the driver library file to load (default: the one beside\n"
           "                   this program, else the installed one in ../lib)\n"
           "  --port DEVICE    a real serial line, such as /dev/ttyUSB0 or COM3\n"
           "  --port tcp:HOST:PORT     raw VISCA over TCP (a serial device server)\n"
           "  --port udp:HOST[:PORT]   VISCA over IP, port 52381 by default\n"
           "  --local-port N   with udp: the local port replies come to (default\n"
           "                   52381; 0 lets the system choose)\n"
           "  --address N      the camera address 0 to 6, passed to the driver as\n"
           "                   <parameter name='address'>N</parameter>\n"
           "  --params TEXT    a parameter text passed to the driver as it stands\n"
           "  --reply-timeout MS  how long a frame waits for its ACK, and after the\n"
           "                   ACK for its completion (default 1000; a preset recall\n"
           "                   gets 10 s for its completion)\n"
           "  --fast           tick without sleeping, on a virtual clock\n"
           "  --json           print one JSON object per line\n"
           "  --timeline FILE  when the run ends, write a picture of it to FILE, an SVG\n"
           "                   of the calls, the frames by kind and their replies\n"
           "  --interactive    control the camera from the keyboard\n"
           "  --list           print the model list and the capabilities, then exit\n"
           "  --probe          find the cameras: IF_Clear, Address Set (which numbers\n"
           "                   the chain from 1), then each one's version and position\n"
           "  -h, --help       show this help, then exit\n"
           "  -V, --version    show the version and the driver file, then exit\n"
           "\n"
           "Script lines (# starts a comment):\n"
           "  move PAN TILT ZOOM    stop    focus SPEED    focus auto    focus manual\n"
           "  iris VALUE    preset recall N    preset store N    exec CODE VALUE\n"
           "  wait DURATION   (200ms, 2s or 15t for ticks)\n"
           "\n"
           "Exit status: 0 when every frame was completed, 1 if the driver, its\n"
           "capabilities, the device or the output fail, 2 for usage and script\n"
           "errors, 3 when a frame got an error reply or no answer in time (with\n"
           "--probe: when no camera answered), and 128 + N when signal N stopped\n"
           "the run (after stopping the camera).\n";
}

} // namespace ptzhost
