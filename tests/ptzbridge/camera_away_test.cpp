// ptzbridge as a process, when camsim on the camera side goes away: killed
// and started again on the same port, the bridge says so, answers its
// controllers "not executable" meanwhile, connects again and clears the
// camera before anything else; with --no-reconnect the run ends instead.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "bridge_process.h"
#include "camsim_process.h"
#include "record/record_reader.h"
#include "support/json_lines.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "wire.h"

namespace {

using bridgetest::Bridge;
using bridgetest::datagram;
using bridgetest::hex;
using bridgetest::UdpController;
using bridgetest::waitMs;
using testsupport::Json;
namespace ip = visca::ip;

// The power inquiry from each controller, and what each got back.
struct Both {
    std::vector<std::string> tcp;
    std::vector<std::uint8_t> udp;
};
Both ask(int tcp, UdpController &udp, std::uint32_t sequence) {
    camsimtest::writeAll(tcp, hex("81 09 04 00 FF"));
    udp.send(datagram(ip::PayloadType::inquiry, sequence, "81 09 04 00 FF"));
    return {camsimtest::readMessages(tcp, 1, waitMs), udp.receive(waitMs).value_or(std::vector<std::uint8_t>{})};
}

TEST(BridgeCameraAway, CamsimKilledAndStartedAgainOnTheSamePort) {
    auto camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--json", "--listen", "tcp:0"});
    const std::string port = camsim->port();
    ASSERT_FALSE(port.empty()) << camsim->line;
    const std::string record = ::testing::TempDir() + "away-record-" + std::to_string(::getpid()) + ".jsonl";
    Bridge bridge({"--camera", "tcp:127.0.0.1:" + port, "--listen", "tcp:0", "--listen", "udp:0", "--record", record});
    ASSERT_EQ(bridge.ports.size(), 2u) << bridge.process.errors();
    camsimtest::Fd tcp(camsimtest::connectTcp(bridge.ports[0]));
    ASSERT_TRUE(tcp.ok());
    UdpController udp(bridge.ports[1]);

    Both before = ask(tcp.get(), udp, 1);
    EXPECT_EQ(before.tcp, std::vector<std::string>{"90 50 02 FF"});
    EXPECT_EQ(before.udp, datagram(ip::PayloadType::reply, 1, "90 50 02 FF"));

    camsim->process.stop(SIGKILL, waitMs); // killed: no way out of its own
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-lost\"", waitMs)) << bridge.process.output();
    Both away = ask(tcp.get(), udp, 2);
    EXPECT_EQ(away.tcp, std::vector<std::string>{"90 60 41 FF"}) << "not executable, at once";
    EXPECT_EQ(away.udp, datagram(ip::PayloadType::reply, 2, "90 60 41 FF"));

    camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--json", "--listen", "tcp:" + port});
    ASSERT_EQ(camsim->port(), port) << camsim->line << camsim->process.errors();
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-back\"", waitMs)) << bridge.process.output();
    Both back = ask(tcp.get(), udp, 3);
    EXPECT_EQ(back.tcp, std::vector<std::string>{"90 50 02 FF"}) << "the same connection, answered again";
    EXPECT_EQ(back.udp, datagram(ip::PayloadType::reply, 3, "90 50 02 FF"));

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    const std::vector<Json> lines = testsupport::jsonLines(out);
    EXPECT_TRUE(testsupport::events(lines, "disconnected").empty()) << "the controllers stayed\n" << out;
    EXPECT_EQ(testsupport::events(lines, "unavailable").size(), 2u) << out;
    EXPECT_FALSE(testsupport::findEventHolding(out, "camera-lost", "detail", "next try in 0.5 s").is_null()) << out;
    // The new camsim heard the bridge's IF_Clear first, then the inquiries.
    ASSERT_EQ(camsim->process.stop(SIGTERM, waitMs), 0);
    const std::vector<Json> heard = testsupport::events(camsim->process.output(), "message");
    ASSERT_GE(heard.size(), 3u) << camsim->process.output();
    EXPECT_EQ(heard[0].value("bytes", ""), "81 01 00 01 FF");
    EXPECT_EQ(heard[1].value("bytes", ""), "81 09 04 00 FF");
    EXPECT_EQ(heard[2].value("bytes", ""), "81 09 04 00 FF");

    // The record: the bridge's own answers while the camera was away, its
    // news, and its own IF_Clear on the camera line.
    const std::vector<record::Line> recorded = record::readLines(testsupport::readFile(record));
    std::remove(record.c_str());
    std::vector<record::Line> unavailable, news, clears;
    for (const record::Line &l : recorded) {
        if (l.text("event") == "unavailable") {
            unavailable.push_back(l);
        } else if (l.direction == "event" && (l.name == "camera-lost" || l.name == "camera-back")) {
            news.push_back(l);
        } else if (l.text("event") == "forwarded" && !l.controller) {
            clears.push_back(l);
        }
    }
    ASSERT_EQ(unavailable.size(), 2u);
    for (const record::Line &l : unavailable) {
        EXPECT_EQ(l.direction, "reply");
        EXPECT_EQ(l.bytes, "90 60 41 FF");
        EXPECT_EQ(l.name, "error, socket 0: command not executable");
        EXPECT_EQ(l.sequence.has_value(), l.controller.value_or("").rfind("udp ", 0) == 0) << record::writeLine(l);
    }
    ASSERT_EQ(news.size(), 2u);
    EXPECT_EQ(news[0].name, "camera-lost");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].bytes, "81 01 00 01 FF");
    EXPECT_EQ(clears[0].text("side"), "camera");
}

// While nobody listens on the camera's port, the tries come at 0.5, 1, 2 s...
TEST(BridgeCameraAway, TriesAgainWithTheWaitDoubling) {
    auto camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--listen", "tcp:0"});
    ASSERT_FALSE(camsim->port().empty()) << camsim->line;
    Bridge bridge({"--camera", "tcp:127.0.0.1:" + camsim->port(), "--listen", "udp:0"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    ASSERT_EQ(camsim->process.stop(SIGTERM, waitMs), 0);
    ASSERT_TRUE(bridge.process.waitForLine("next try in 2.0 s", waitMs)) << bridge.process.output();
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::vector<Json> retries = testsupport::events(bridge.process.output(), "camera-retry");
    ASSERT_EQ(retries.size(), 2u) << bridge.process.output();
    EXPECT_NE(retries[0].value("detail", "").find("next try in 1.0 s"), std::string::npos) << retries[0].dump();
    const std::int64_t gap = retries[1].value("t_ms", std::int64_t{0}) - retries[0].value("t_ms", std::int64_t{0});
    EXPECT_GE(gap, 1000);
}

TEST(BridgeCameraAway, WithNoReconnectACameraThatClosesEndsTheRunWithStatusOne) {
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "tcp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Bridge bridge({"--camera", "tcp:127.0.0.1:" + camsim.port(), "--listen", "udp:0", "--no-reconnect"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0);
    EXPECT_EQ(bridge.process.wait(waitMs), 1);
    EXPECT_FALSE(testsupport::findEvent(bridge.process.output(), "camera-lost").is_null())
        << bridge.process.output();
}

} // namespace
