// camsim's command line.
#ifndef CAMSIM_APP_OPTIONS_H
#define CAMSIM_APP_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>

#include "camsim/reply_queue.h"

namespace camsim::app {

enum class Transport : std::uint8_t { pty, tcp, udp };

struct Options {
    Transport transport = Transport::pty;
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;          // 0: the system chooses (printed)
    std::optional<std::string> link; // --link PATH: a symlink to the pty
    std::uint8_t cameras = 1;
    std::uint32_t replyDelayMs = 0;
    Fault fault = Fault::none;
    bool strictSequence = false;     // udp: answer a sequence number out of order with 0F 01
    bool json = false;
    bool help = false;
};

// Reads argv; false with a message for the user on a usage error.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);
std::string usageText();

} // namespace camsim::app

#endif
