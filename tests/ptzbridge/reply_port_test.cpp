// ptzbridge as a process, in front of a camera that sends its replies to
// port 52381 of their sender whatever port they came from (camsim
// --fault reply-port=52381): the bridge sends from 52381 of a loopback
// address of its own, so that the replies reach it and 52381 on 127.0.0.1
// stays free, and two controllers on one machine each get their own.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bridge_process.h"
#include "camsim_process.h"
#include "netio/socket.h"
#include "support/json_lines.h"
#include "visca/over_ip.h"

namespace {

using bridgetest::Bridge;
using bridgetest::datagram;
using bridgetest::UdpController;
using bridgetest::waitMs;
namespace ip = visca::ip;

// A loopback address other than 127.0.0.1 whose port 52381 is free now.
std::string freeLoopbackAddress() {
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int tries = 0; tries < 20; ++tries) {
        const std::string host = "127." + std::to_string(1 + pick() % 250) + "." + std::to_string(pick() % 256) +
                                 "." + std::to_string(2 + pick() % 250);
        netio::Address a;
        std::string error;
        if (netio::resolve(host, ip::standardPort, a, error) && netio::bindUdp(a, error).valid()) {
            return host;
        }
    }
    return "";
}

TEST(BridgeReplyPort, TwoControllersOnOneMachineReachACameraThatRepliesTo52381) {
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:0", "--fault", "reply-port=52381"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line << camsim.process.errors();
    const std::string from = freeLoopbackAddress();
    ASSERT_FALSE(from.empty()) << "no loopback address with port 52381 free";
    Bridge bridge({"--camera", "udp:127.0.0.1:" + camsim.port(), "--camera-from", from, "--listen", "udp:0"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();

    UdpController a(bridge.ports[0]), b(bridge.ports[0]);
    // Each sets the mirror its own way in turn and reads it back.
    const std::pair<UdpController *, std::string> turns[] = {{&a, "02"}, {&b, "03"}};
    for (int round = 0; round < 5; ++round) {
        for (const auto &[c, mirror] : turns) {
            const auto n = static_cast<std::uint32_t>(2 * round);
            c->send(datagram(ip::PayloadType::command, n, "81 01 04 61 " + mirror + " FF"));
            c->send(datagram(ip::PayloadType::inquiry, n + 1, "81 09 04 61 FF"));
            for (const auto &[sequence, want] : {std::pair<std::uint32_t, std::string>{n, "90 41 FF"},
                                                 {n, "90 51 FF"},
                                                 {n + 1, "90 50 " + mirror + " FF"}}) {
                EXPECT_EQ(c->receive(waitMs).value_or(std::vector<std::uint8_t>{}),
                          datagram(ip::PayloadType::reply, sequence, want))
                    << "round " << round << ", mirror " << mirror;
            }
        }
    }
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    EXPECT_NE(out.find("from " + from + ":52381"), std::string::npos) << out;
    EXPECT_TRUE(testsupport::events(out, "timeout").empty()) << out;
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
}

} // namespace
