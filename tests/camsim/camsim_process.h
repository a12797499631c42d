// camsim started as a child process for a test, once it has said where it
// listens, and the address read from that line.
#ifndef CAMSIM_TESTS_CAMSIM_PROCESS_H
#define CAMSIM_TESTS_CAMSIM_PROCESS_H

#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace camsimtest {

// How long a test waits for camsim (or ptzhost beside it) to print a line,
// answer or exit. A passing test never waits that long.
constexpr int waitMs = 5000;

// "camsim: listening on udp 127.0.0.1:40123, ..." (or "udp [::1]:40123")
// gives 40123; the pty line gives the device path.
std::optional<unsigned> listeningPort(const std::string &line);
std::optional<std::string> listeningPty(const std::string &line);

// camsim started with its arguments, once it has said where it listens.
struct Camsim {
    Camsim(const std::string &path, std::vector<std::string> args);
    testsupport::ChildProcess process;
    std::string line; // "camsim: listening on ...", empty if it never came
    std::string port() const; // the TCP or UDP port, empty for none
};

} // namespace camsimtest

#endif
