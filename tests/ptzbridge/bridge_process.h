// ptzbridge started as a child process for a test with --json, once it has
// said where it listens, and a VISCA-over-IP controller of the test's own.
#ifndef PTZBRIDGE_TESTS_BRIDGE_PROCESS_H
#define PTZBRIDGE_TESTS_BRIDGE_PROCESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netio/socket.h"
#include "support/child_process.h"
#include "visca/over_ip.h"

namespace bridgetest {

// How long a test waits for a line, an answer or an exit. A passing test
// never waits that long.
constexpr int waitMs = 5000;

struct Bridge {
    // Starts ptzbridge --json with args; ports are those of its --listen
    // options in order, empty when it did not come up.
    explicit Bridge(std::vector<std::string> args);
    testsupport::ChildProcess process;
    std::vector<std::uint16_t> ports;
    std::vector<std::string> paths; // a pty listener's path; empty for the others
};

// A UDP controller on the IPv4 loopback.
class UdpController {
public:
    explicit UdpController(std::uint16_t bridgePort);
    bool send(const std::vector<std::uint8_t> &datagram);
    // The next datagram within timeoutMs, if one comes.
    std::optional<std::vector<std::uint8_t>> receive(int timeoutMs);

private:
    netio::Socket socket_;
    netio::Address bridge_;
};

// One round of the mirror command (on or off) and the mirror inquiry, sent
// together under the numbers given, and the three replies read. Empty when
// they came right: the command's ACK and completion on either socket, then
// the inquiry's answer with the value the command set; otherwise the round
// and what came, to be shown. secondSocket: the command ran in socket 2.
std::string mirrorRound(UdpController &c, int round, bool on, std::uint32_t command, std::uint32_t inquiry,
                        bool &secondSocket);

std::vector<std::uint8_t> hex(const std::string &text);
// A VISCA-over-IP datagram of the message written in hex.
std::vector<std::uint8_t> datagram(visca::ip::PayloadType type, std::uint32_t sequence, const std::string &message);

} // namespace bridgetest

#endif
