// ptzbridge as a process, when camsim on the camera side goes away: killed
// and started again on the same port, over TCP and over UDP (with the
// header and bare), the bridge says so, answers its controllers "not
// executable" meanwhile, reaches the camera again and clears it before
// anything else; a UDP camera that falls silent is gone too, one that is
// slow is not; a try to reach a camera host that does not answer holds no
// controller's answer; with --no-reconnect the run ends instead.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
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

// camsim over UDP, killed: the bridge's socket is tied to the camera, so
// the first message after it has gone is refused and the bridge says the
// camera is lost; started again on the same port, it answers the try (the
// RESET with the header, the power inquiry bare) and the camera is back.
struct UdpForm {
    const char *name;
    const char *scheme; // --camera udp:... or udp-bare:...
    bool header;
};

class BridgeUdpCameraAway : public testing::TestWithParam<UdpForm> {};

TEST_P(BridgeUdpCameraAway, CamsimKilledAndStartedAgainOnTheSamePort) {
    const UdpForm &form = GetParam();
    auto camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--json", "--listen", "udp:0"});
    const std::string port = camsim->port();
    ASSERT_FALSE(port.empty()) << camsim->line;
    Bridge bridge({"--camera", std::string(form.scheme) + ":127.0.0.1:" + port, "--listen", "tcp:0", "--listen", "udp:0"});
    ASSERT_EQ(bridge.ports.size(), 2u) << bridge.process.errors();
    camsimtest::Fd tcp(camsimtest::connectTcp(bridge.ports[0]));
    ASSERT_TRUE(tcp.ok());
    UdpController udp(bridge.ports[1]);

    Both before = ask(tcp.get(), udp, 1);
    EXPECT_EQ(before.tcp, std::vector<std::string>{"90 50 02 FF"});
    EXPECT_EQ(before.udp, datagram(ip::PayloadType::reply, 1, "90 50 02 FF"));

    camsim->process.stop(SIGKILL, waitMs);
    // This one goes out, and is refused: it is abandoned, unanswered.
    camsimtest::writeAll(tcp.get(), hex("81 09 04 00 FF"));
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-lost\"", waitMs)) << bridge.process.output();
    Both away = ask(tcp.get(), udp, 2);
    EXPECT_EQ(away.tcp, std::vector<std::string>{"90 60 41 FF"}) << "not executable, at once";
    EXPECT_EQ(away.udp, datagram(ip::PayloadType::reply, 2, "90 60 41 FF"));

    camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--json", "--listen", "udp:" + port});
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
    EXPECT_EQ(testsupport::events(lines, "abandoned").size(), 1u) << out;
    EXPECT_FALSE(testsupport::findEventHolding(out, "camera-lost", "detail", "refused").is_null()) << out;

    // The new camsim heard the try, then the bridge's IF_Clear, then the
    // inquiries; with the header after a RESET, numbered from 0 again.
    ASSERT_EQ(camsim->process.stop(SIGTERM, waitMs), 0);
    const std::string heardOut = camsim->process.output();
    std::vector<Json> heard = testsupport::events(heardOut, "message");
    if (!form.header) {
        ASSERT_FALSE(heard.empty()) << heardOut;
        EXPECT_EQ(heard[0].value("bytes", ""), "81 09 04 00 FF") << "the try's power inquiry";
        heard.erase(heard.begin());
    } else {
        EXPECT_NE(heardOut.find("sequence number reset"), std::string::npos) << heardOut;
    }
    ASSERT_GE(heard.size(), 3u) << heardOut;
    const char *expected[] = {"81 01 00 01 FF", "81 09 04 00 FF", "81 09 04 00 FF"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(heard[i].value("bytes", ""), expected[i]) << heard[i].dump();
        if (form.header) {
            EXPECT_EQ(heard[i].value("sequence", -1), static_cast<int>(i)) << heard[i].dump();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BridgeUdpCameraAway,
                         testing::Values(UdpForm{"header", "udp", true}, UdpForm{"bare", "udp-bare", false}),
                         [](const testing::TestParamInfo<UdpForm> &each) { return std::string(each.param.name); });

// camsim --event drop=D: for D the camera answers nothing, not even the
// RESET. Three messages in a row without a word from it, each given the
// reply timeout, and the camera is gone; the tries go unanswered until the
// drop ends; then it is back.
TEST(BridgeCameraAway, AUdpCameraSilentForThreeMessagesIsGoneUntilItAnswersTheReset) {
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:0", "--event", "1s:drop=2s"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Bridge bridge({"--camera", "udp:127.0.0.1:" + camsim.port(), "--listen", "udp:0", "--reply-timeout", "200"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController udp(bridge.ports[0]);
    std::uint32_t sequence = 1;
    ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, sequence, "81 09 04 00 FF")));
    EXPECT_EQ(udp.receive(waitMs), datagram(ip::PayloadType::reply, sequence, "90 50 02 FF"));

    ASSERT_TRUE(camsim.process.waitForLine("\"begins\"", waitMs)) << camsim.process.output();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, ++sequence, "81 09 04 00 FF")));
    }
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-lost\"", waitMs)) << bridge.process.output();
    ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, ++sequence, "81 09 04 00 FF")));
    EXPECT_EQ(udp.receive(waitMs), datagram(ip::PayloadType::reply, sequence, "90 60 41 FF"));

    ASSERT_TRUE(bridge.process.waitForLine("\"camera-back\"", waitMs)) << bridge.process.output();
    ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, ++sequence, "81 09 04 00 FF")));
    EXPECT_EQ(udp.receive(waitMs), datagram(ip::PayloadType::reply, sequence, "90 50 02 FF"));

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    EXPECT_FALSE(testsupport::findEventHolding(out, "camera-lost", "detail", "silent: no datagram from it for 3 messages "
                                                                            "in a row, each given 200 ms")
                     .is_null())
        << out;
    EXPECT_FALSE(testsupport::findEventHolding(out, "camera-retry", "detail", "no answer to the RESET within 200 ms")
                     .is_null())
        << out;
    EXPECT_EQ(testsupport::events(out, "timeout").size(), 2u) << "the third was on the line when it went\n" << out;
    EXPECT_TRUE(testsupport::events(out, "disconnected").empty()) << out;
}

// A camera slower than the reply timeout answers each message late: each
// times out at the bridge, but each late answer shows the camera is there.
TEST(BridgeCameraAway, AUdpCameraThatAnswersLateIsNotGone) {
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:0", "--reply-delay", "150"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Bridge bridge({"--camera", "udp:127.0.0.1:" + camsim.port(), "--listen", "udp:0", "--reply-timeout", "100"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController udp(bridge.ports[0]);
    for (std::uint32_t sequence = 1; sequence <= 5; ++sequence) {
        ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, sequence, "81 09 04 00 FF")));
    }
    // Every answer comes, late: unowned, since its message timed out.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(udp.receive(waitMs).has_value()) << i;
    }
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    EXPECT_TRUE(testsupport::findEvent(out, "camera-lost").is_null()) << out;
    EXPECT_FALSE(testsupport::events(out, "timeout").empty()) << out;
}

// A controller that sees the whole chain may address a camera the UDP
// camera does not have: its messages go unanswered, and say nothing of
// whether the camera is there.
TEST(BridgeCameraAway, MessagesToAnAddressThatNeverAnsweredDoNotMakeTheCameraGone) {
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--json", "--listen", "udp:0"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    Bridge bridge({"--camera", "udp:127.0.0.1:" + camsim.port(), "--listen", "udp:0", "--reply-timeout", "100"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController udp(bridge.ports[0]);
    std::uint32_t sequence = 1;
    ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, sequence, "81 09 04 00 FF")));
    EXPECT_EQ(udp.receive(waitMs), datagram(ip::PayloadType::reply, sequence, "90 50 02 FF"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, ++sequence, "82 09 04 00 FF")));
    }
    ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, ++sequence, "81 09 04 00 FF")));
    EXPECT_EQ(udp.receive(waitMs), datagram(ip::PayloadType::reply, sequence, "90 50 02 FF"));
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    EXPECT_TRUE(testsupport::findEvent(out, "camera-lost").is_null()) << out;
    EXPECT_EQ(testsupport::events(out, "timeout").size(), 4u) << out;
}

// A try to reach a TCP camera whose host does not answer (here a listener
// whose queue is full, which drops each new connection's first packet) is
// under way for the whole reply timeout, and meanwhile the controllers are
// answered and a stop request is seen.
TEST(BridgeCameraAway, ATryToAHostThatDoesNotAnswerHoldsNoControllersAnswer) {
    std::string error;
    netio::Socket camera = netio::listenTcp(netio::Address::loopback(netio::Family::ipv4, 0), error);
    ASSERT_TRUE(camera.valid()) << error;
    const std::uint16_t port = camera.localAddress().port;
    Bridge bridge({"--camera", "tcp:127.0.0.1:" + std::to_string(port), "--listen", "udp:0", "--reply-timeout",
                   "20000"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController udp(bridge.ports[0]);
    netio::Address peer;
    netio::Socket connection = netio::acceptTcp(camera, peer, error);
    ASSERT_TRUE(connection.valid()) << error;
    connection.close();
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-lost\"", waitMs)) << bridge.process.output();
    std::vector<netio::Socket> queued;
    for (int i = 0; i < 32; ++i) {
        std::string why;
        netio::Socket s = netio::connectTcp(netio::Address::loopback(netio::Family::ipv4, port), 200, why);
        if (!s.valid()) {
            break;
        }
        queued.push_back(std::move(s));
    }
    ASSERT_LT(queued.size(), 32u) << "the camera's queue never filled";
    // The first try starts 0.5 s after the loss and goes on for 20 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (std::uint32_t sequence = 1; sequence <= 3; ++sequence) {
        ASSERT_TRUE(udp.send(datagram(ip::PayloadType::inquiry, sequence, "81 09 04 00 FF")));
        EXPECT_EQ(udp.receive(waitMs), datagram(ip::PayloadType::reply, sequence, "90 60 41 FF")) << sequence;
    }
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    EXPECT_TRUE(testsupport::findEvent(out, "camera-retry").is_null()) << "the try was still under way\n" << out;
    EXPECT_EQ(testsupport::events(out, "unavailable").size(), 3u) << out;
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

// A camera a controller drove, away when the bridge is stopped: its stops
// cannot go out, and the exit status says so.
TEST(BridgeCameraAway, ACameraDrivenAndAwayAtTheEndIsStatusOne) {
    auto camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--listen", "tcp:0"});
    ASSERT_FALSE(camsim->port().empty()) << camsim->line;
    Bridge bridge({"--json", "--camera", "tcp:127.0.0.1:" + camsim->port(), "--listen", "tcp:0"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    camsimtest::Fd tcp(camsimtest::connectTcp(bridge.ports[0]));
    ASSERT_TRUE(tcp.ok());
    camsimtest::writeAll(tcp.get(), hex("81 01 06 01 05 05 01 03 FF")); // pan left
    EXPECT_EQ(camsimtest::readMessages(tcp.get(), 1, waitMs), std::vector<std::string>{"90 41 FF"});
    camsim->process.stop(SIGKILL, waitMs);
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-lost\"", waitMs)) << bridge.process.output();
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 1);
    EXPECT_FALSE(testsupport::findEvent(bridge.process.output(), "camera-away").is_null()) << bridge.process.output();
}

// The bridge's own IF_Clear once the camera is back drives nothing: with
// the camera away again at the end, there was nothing to stop.
TEST(BridgeCameraAway, OnlyTheBridgesIfClearSentAndAwayAtTheEndIsStatusZero) {
    auto camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--listen", "tcp:0"});
    const std::string port = camsim->port();
    ASSERT_FALSE(port.empty()) << camsim->line;
    Bridge bridge({"--json", "--camera", "tcp:127.0.0.1:" + port, "--listen", "tcp:0"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    camsim->process.stop(SIGKILL, waitMs);
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-lost\"", waitMs)) << bridge.process.output();
    camsim = std::make_unique<camsimtest::Camsim>(CAMSIM_PATH, std::vector<std::string>{"--listen", "tcp:" + port});
    ASSERT_EQ(camsim->port(), port) << camsim->line << camsim->process.errors();
    ASSERT_TRUE(bridge.process.waitForLine("\"camera-back\"", waitMs)) << bridge.process.output();
    ASSERT_TRUE(bridge.process.waitForLine("01 00 01 FF", waitMs)) << bridge.process.output();
    camsim->process.stop(SIGKILL, waitMs);
    ASSERT_TRUE(bridge.process.waitForLine("next try in", waitMs)) << bridge.process.output();
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0) << bridge.process.output();
    EXPECT_TRUE(testsupport::findEvent(bridge.process.output(), "camera-away").is_null()) << bridge.process.output();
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
