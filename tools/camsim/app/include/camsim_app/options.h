// camsim's command line, read by the command-line reader ptzhost uses too.
#ifndef CAMSIM_APP_OPTIONS_H
#define CAMSIM_APP_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camsim/reply_queue.h"

namespace camsim::app {

enum class Transport : std::uint8_t { pty, tcp, udp };

// Where --web listens.
struct WebAddress {
    std::string host; // without brackets
    std::uint16_t port = 0;
};

// False in a build without the web layer (Windows, or no cpp-httplib).
bool haveWebPage() noexcept;

struct Options {
    Transport transport = Transport::pty;
    std::string host = "127.0.0.1";  // a name, an IPv4 or an IPv6 address (no brackets)
    std::uint16_t port = 0;          // 0: the system chooses (printed)
    std::optional<std::string> link; // --link PATH: a symlink to the pty
    std::uint8_t cameras = 1;
    std::uint32_t replyDelayMs = 0;
    Fault fault = Fault::none;
    bool strictSequence = false;     // udp: answer a sequence number out of order with 0F 01
    bool json = false;
    bool grade = false;              // exit status 1 when a controller broke a rule
    std::uint32_t idleAfterS = 0;    // a drive left running this long after the last message (0: never)
    std::optional<std::string> record; // --record FILE: JSON Lines of every message and reply
    std::optional<WebAddress> web;   // --web [HOST:]PORT
    bool help = false;
    bool version = false;
};

// Reads the arguments after the program name; false with a one-line
// message for the user (without the program name) on a usage error.
bool parseOptions(const std::vector<std::string> &args, Options &options, std::string &error);
std::string usageText();

} // namespace camsim::app

#endif
