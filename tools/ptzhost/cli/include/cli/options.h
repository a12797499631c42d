// Command-line options, read the GNU way: long options with "--name VALUE"
// or "--name=VALUE", unambiguous prefixes, "--" ending the options.
#ifndef PTZHOST_CLI_OPTIONS_H
#define PTZHOST_CLI_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost {

struct Options {
    std::string driverPath;             // empty: the library beside the tool
    std::string port;                   // empty: the simulated camera; tcp:..., udp:..., a device
    std::optional<std::uint16_t> localPort; // --local-port N, with --port udp:
    bool probe = false;                 // --probe: find the cameras on the line
    std::optional<int> address;         // --address N
    std::optional<std::string> params;  // --params TEXT
    int cameras = 1;                    // --cameras N: driver instances at addresses 1..N
    std::string timeline;               // --timeline FILE.svg, empty: none
    std::int64_t replyTimeoutMs = 1000; // --reply-timeout MS
    bool fast = false;
    bool json = false;
    bool interactive = false;
    std::string web;                    // --web [HOST:]PORT: the control page; empty: none
    std::optional<bool> reconnect;      // --reconnect, --no-reconnect; none: reconnects() decides
    bool list = false;
    bool listInquiries = false;         // --list-inquiries: the names 'inquire' takes
    bool help = false;
    bool version = false;
    std::string script;                 // file name, "-" for standard input
};

// Whether a lost camera is got back: as asked, else with --interactive and --web.
inline bool reconnects(const Options &o) { return o.reconnect.value_or(o.interactive || !o.web.empty()); }

// Where --web PORT listens without a HOST: the loopback only.
inline constexpr const char *webDefaultHost = "127.0.0.1";

// Returns false and sets error (without the program name) for bad usage.
bool parseOptions(const std::vector<std::string> &args, Options &options, std::string &error);

std::string usageText();

} // namespace ptzhost

#endif
