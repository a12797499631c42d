// ptzbridge as a process: ptzhost over TCP and a VISCA-over-IP controller
// of the test's own through the bridge at once, to the built-in camera and
// to camsim over TCP and UDP; the IP rules a controller meets; a chain seen
// camera by camera; the controller limit; the way out; the usage errors.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "bridge_process.h"
#include "camsim_process.h"
#include "support/json_lines.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace {

using bridgetest::Bridge;
using bridgetest::datagram;
using bridgetest::hex;
using bridgetest::UdpController;
using bridgetest::waitMs;
using testsupport::Json;
namespace ip = visca::ip;

// What a VISCA-over-IP controller saw of its own exchanges.
struct UdpRun {
    int answered = 0;                  // rounds whose three replies all came, each right
    int secondSocket = 0;              // rounds whose command ran in socket 2
    std::vector<std::string> problems; // anything else it received, or missed
};

// Rounds of a command and an inquiry sent together, the inquiry reading
// what the command set: mirror on, off, on... No other controller touches
// the mirror, so an answer given to the wrong controller, or out of the
// order sent, shows in its value or its number.
void driveOverUdp(UdpController &c, int rounds, UdpRun &run) {
    c.send(datagram(ip::PayloadType::controlCommand, 77, "01"));
    const auto reset = c.receive(waitMs);
    if (!reset || visca::hexBytes(*reset) != "02 01 00 01 00 00 00 4D 01") {
        run.problems.push_back("RESET not answered: " + (reset ? visca::hexBytes(*reset) : "nothing"));
        return;
    }
    std::uint32_t sequence = 0;
    for (int i = 0; i < rounds; ++i) {
        const bool on = i % 2 == 0;
        const std::uint32_t command = sequence++, inquiry = sequence++;
        // The command takes whichever socket is free (the other
        // controller's zoom may hold socket 1).
        bool second = false;
        if (std::string problem = bridgetest::mirrorRound(c, i, on, command, inquiry, second); !problem.empty()) {
            run.problems.push_back(std::move(problem));
            return;
        }
        run.secondSocket += second ? 1 : 0;
        // Spread over the other controller's run.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++run.answered;
    }
}

// Sends and inquiries in one script, with no driver motion of its own (a
// drive would start the driver's 10 s focus countdown).
std::string ptzhostScript() {
    return testsupport::writeTempFile("ptzbridge-ptzhost.ptz",
                                      "send 81 01 06 01 05 05 02 03 FF\n"
                                      "inquire zoom-position\n"
                                      "send 81 09 04 00 FF\n"
                                      "wait 200ms\n"
                                      "send 81 01 06 01 05 05 03 03 FF\n"
                                      "send 81 01 04 63 02 FF\n"
                                      "inquire picture-effect\n"
                                      "send 81 01 04 47 00 02 00 00 FF\n"
                                      "wait 400ms\n"
                                      "inquire zoom-position\n"
                                      "send 81 09 04 63 FF\n"
                                      "wait 2t\n");
}

enum class Behind { sim, camsimTcp, camsimUdp };

class TwoControllers : public ::testing::TestWithParam<Behind> {};

TEST_P(TwoControllers, EveryReplyReachesTheControllerThatAsked) {
    std::unique_ptr<camsimtest::Camsim> camsim;
    std::string camera = "sim";
    if (GetParam() != Behind::sim) {
        const bool udp = GetParam() == Behind::camsimUdp;
        camsim = std::make_unique<camsimtest::Camsim>(
            CAMSIM_PATH, std::vector<std::string>{"--json", "--listen", udp ? "udp:0" : "tcp:0"});
        ASSERT_FALSE(camsim->port().empty()) << camsim->line;
        camera = (udp ? "udp:127.0.0.1:" : "tcp:127.0.0.1:") + camsim->port();
    }
    Bridge bridge({"--camera", camera, "--listen", "tcp:0", "--listen", "udp:0"});
    ASSERT_EQ(bridge.ports.size(), 2u) << bridge.process.output() << bridge.process.errors();

    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--json", "--reply-timeout", "3000", "--port",
                               "tcp:127.0.0.1:" + std::to_string(bridge.ports[0]), ptzhostScript()}));
    UdpController udp(bridge.ports[1]);
    UdpRun run;
    std::thread driver([&] { driveOverUdp(udp, 60, run); });
    const testsupport::ChildResult host = ptzhost.finish(20000);
    driver.join();

    EXPECT_EQ(host.exitCode, 0) << host.out << host.err;
    // Each of its nine frames (the script's sends and inquiries) answered.
    EXPECT_FALSE(testsupport::findEvent(host.out, "end", {{"frames", 9}, {"completed", 9}, {"errors", 0},
                                                         {"unanswered", 0}})
                     .is_null())
        << host.out;
    EXPECT_EQ(run.answered, 60) << (run.problems.empty() ? "" : run.problems.front());
    // How often the two overlapped on the camera's sockets, for the record.
    RecordProperty("second_socket_rounds", run.secondSocket);

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    const std::vector<Json> lines = testsupport::jsonLines(out);
    for (const char *never : {"unowned", "timeout", "undelivered", "garbage", "overflow", "outbox-full"}) {
        EXPECT_TRUE(testsupport::events(lines, never).empty()) << never << "\n" << out;
    }
    // The bridge's own record: each reply went to one of the two, and the
    // UDP controller's with the numbers it sent; the others answered the
    // bridge's own stops on the way out.
    std::size_t toUdp = 0;
    for (const Json &e : testsupport::events(lines, "reply")) {
        if (!e.contains("controller")) {
            EXPECT_EQ(e.value("detail", ""), "an answer on the way out, to the bridge's own stop") << e.dump();
            continue;
        }
        const std::string who = e.value("controller", "");
        toUdp += who.rfind("udp ", 0) == 0 ? 1 : 0;
        EXPECT_TRUE(who.rfind("udp ", 0) == 0 || who.rfind("tcp ", 0) == 0) << e.dump();
        EXPECT_EQ(who.rfind("udp ", 0) == 0, e.contains("sequence")) << e.dump();
    }
    EXPECT_EQ(toUdp, 3u * 60u) << out;
    EXPECT_FALSE(testsupport::findEvent(lines, "stopped", {{"unowned", 0}, {"camera_garbage", 0}}).is_null()) << out;

    // The camera's side: camsim heard what the bridge forwarded, the three
    // stops of the way out last, nothing else.
    const std::vector<Json> forwarded = testsupport::events(lines, "forwarded");
    ASSERT_GE(forwarded.size(), 3u) << out;
    for (std::size_t i = 0; i < forwarded.size(); ++i) {
        EXPECT_EQ(forwarded[i].contains("controller"), i + 3 < forwarded.size()) << forwarded[i].dump();
    }
    if (camsim) {
        ASSERT_EQ(camsim->process.stop(SIGTERM, waitMs), 0);
        const std::vector<Json> heard = testsupport::events(camsim->process.output(), "message");
        ASSERT_EQ(heard.size(), forwarded.size()) << camsim->process.output();
        for (std::size_t i = 0; i < forwarded.size(); ++i) {
            EXPECT_EQ(heard[i].value("bytes", ""), forwarded[i].value("bytes", "")) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, TwoControllers,
                         ::testing::Values(Behind::sim, Behind::camsimTcp, Behind::camsimUdp),
                         [](const auto &param) {
                             switch (param.param) {
                             case Behind::sim: return std::string("sim");
                             case Behind::camsimTcp: return std::string("camsim_tcp");
                             case Behind::camsimUdp: return std::string("camsim_udp");
                             }
                             return std::string("?");
                         });

// A controller's RESET and its bad datagrams are its own: answered or
// counted on its card, never forwarded, never seen by the other.
TEST(BridgeOverIp, ResetAndBadDatagramsStayWithTheirSender) {
    Bridge bridge({"--camera", "sim", "--listen", "udp:0"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController bad(bridge.ports[0]), good(bridge.ports[0]);
    good.send(datagram(ip::PayloadType::inquiry, 1, "81 09 04 00 FF"));
    EXPECT_EQ(good.receive(waitMs).value_or(std::vector<std::uint8_t>{}),
              datagram(ip::PayloadType::reply, 1, "90 50 02 FF"));

    bad.send(hex("01 00 00 09 00 00 00 05 81 09 04 00 FF")); // the length says 9
    bad.send(hex("01 00 00"));
    bad.send(datagram(ip::PayloadType::command, 6, "88 30 01 FF")); // Address Set
    EXPECT_EQ(bad.receive(waitMs).value_or(std::vector<std::uint8_t>{}),
              datagram(ip::PayloadType::reply, 6, "90 60 02 FF"));
    bad.send(datagram(ip::PayloadType::controlCommand, 9, "01"));
    EXPECT_EQ(bad.receive(waitMs).value_or(std::vector<std::uint8_t>{}),
              datagram(ip::PayloadType::controlReply, 9, "01"));
    EXPECT_FALSE(good.receive(200)) << "nothing of the other's reaches it";

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::vector<Json> lines = testsupport::jsonLines(bridge.process.output());
    const std::vector<Json> counts = testsupport::events(lines, "counts");
    ASSERT_EQ(counts.size(), 2u) << bridge.process.output();
    const Json &b = counts[0]["messages"] == 1 ? counts[1] : counts[0];
    EXPECT_EQ(b["garbage"], 2) << b.dump();
    EXPECT_EQ(b["refused"], 1) << b.dump();
    EXPECT_EQ(b["resets"], 1) << b.dump();
    EXPECT_EQ(b["forwarded"], 0) << b.dump();
    // Only the good inquiry reached the camera.
    EXPECT_EQ(testsupport::events(lines, "forwarded").size(), 1u) << bridge.process.output();
}

// Each camera of a chain on an endpoint of its own, as address 1.
TEST(BridgeChain, EachCameraIsAddressOneOnItsOwnEndpoint) {
    Bridge bridge({"--camera", "sim", "--cameras", "3", "--listen", "udp:0@2", "--listen", "udp:0@3"});
    ASSERT_EQ(bridge.ports.size(), 2u) << bridge.process.errors();
    UdpController two(bridge.ports[0]), three(bridge.ports[1]);
    two.send(datagram(ip::PayloadType::command, 1, "81 01 04 63 02 FF"));
    three.send(datagram(ip::PayloadType::command, 1, "81 01 04 63 04 FF"));
    for (UdpController *c : {&two, &three}) {
        EXPECT_EQ(c->receive(waitMs).value_or(std::vector<std::uint8_t>{}),
                  datagram(ip::PayloadType::reply, 1, "90 41 FF"));
        EXPECT_EQ(c->receive(waitMs).value_or(std::vector<std::uint8_t>{}),
                  datagram(ip::PayloadType::reply, 1, "90 51 FF"));
        c->send(datagram(ip::PayloadType::inquiry, 2, "81 09 04 63 FF"));
    }
    EXPECT_EQ(two.receive(waitMs).value_or(std::vector<std::uint8_t>{}),
              datagram(ip::PayloadType::reply, 2, "90 50 02 FF"));
    EXPECT_EQ(three.receive(waitMs).value_or(std::vector<std::uint8_t>{}),
              datagram(ip::PayloadType::reply, 2, "90 50 04 FF"));
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge.process.output();
    EXPECT_FALSE(testsupport::findEvent(out, "forwarded", {{"bytes", "82 09 04 63 FF"}}).is_null()) << out;
    EXPECT_FALSE(testsupport::findEvent(out, "forwarded", {{"bytes", "83 09 04 63 FF"}}).is_null()) << out;
}

TEST(BridgeLimit, AControllerPastTheLimitIsRefusedWithTheReason) {
    Bridge bridge({"--camera", "sim", "--listen", "udp:0", "--max-controllers", "1"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController first(bridge.ports[0]), second(bridge.ports[0]);
    first.send(hex("81 09 04 00 FF"));
    EXPECT_TRUE(first.receive(waitMs));
    second.send(hex("81 09 04 00 FF"));
    EXPECT_FALSE(second.receive(300));
    EXPECT_TRUE(bridge.process.waitForLine("\"refused\"", waitMs)) << bridge.process.output();
    EXPECT_NE(bridge.process.output().find("the most the bridge takes"), std::string::npos);
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
}

// A UDP controller that starts again comes from a new port: once the old
// one has been silent past --idle-after, the new one takes its place.
TEST(BridgeLimit, ASilentUdpSenderMakesRoomForANewOne) {
    Bridge bridge({"--camera", "sim", "--listen", "udp:0", "--max-controllers", "1", "--idle-after", "1"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController old(bridge.ports[0]);
    old.send(hex("81 09 04 00 FF"));
    EXPECT_TRUE(old.receive(waitMs));
    UdpController early(bridge.ports[0]);
    early.send(hex("81 09 04 00 FF"));
    EXPECT_FALSE(early.receive(200)) << "the first is not silent long enough yet";
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    UdpController fresh(bridge.ports[0]);
    fresh.send(hex("81 09 04 00 FF"));
    EXPECT_EQ(fresh.receive(waitMs).value_or(std::vector<std::uint8_t>{}), hex("90 50 02 FF"));
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    EXPECT_FALSE(testsupport::findEventHolding(bridge.process.output(), "disconnected", "detail", "its place taken by")
                     .is_null())
        << bridge.process.output();
}

// The way out: the camera a controller drove is stopped, the status is 0.
TEST(BridgeWayOut, ASignalStopsTheCameraThatWasDriven) {
    Bridge bridge({"--camera", "sim", "--listen", "udp:0"});
    ASSERT_EQ(bridge.ports.size(), 1u) << bridge.process.errors();
    UdpController c(bridge.ports[0]);
    c.send(hex("81 01 06 01 05 05 02 03 FF"));
    EXPECT_TRUE(c.receive(waitMs));
    EXPECT_EQ(bridge.process.stop(SIGINT, waitMs), 0);
    EXPECT_FALSE(testsupport::findEvent(bridge.process.output(), "camera-stopped").is_null())
        << bridge.process.output();
}

TEST(BridgeUsage, BadOptionsAreOneLineAndExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--camera", "sim"},
        {"--listen", "tcp:0"},
        {"--camera", "/dev/ttyUSB0", "--line", "9600", "--listen", "tcp:0"},
        {"--camera", "/dev/ttyUSB0", "--cameras", "3", "--listen", "tcp:0"},
        {"--camera", "tpc:127.0.0.1:9", "--listen", "tcp:0"},
        {"--camera", "tcp:host", "--listen", "tcp:0"},
        {"--camera", "sim", "--listen", "tcp:"},
        {"--camera", "sim", "--listen", "pipe:4"},
        {"--camera", "sim", "--listen", "udp:0@8"},
        {"--camera", "sim", "--cameras", "2", "--listen", "udp:0@3"},
        {"--camera", "tcp:127.0.0.1:9", "--cameras", "2", "--listen", "udp:0"},
        {"--camera", "sim", "--camera", "sim", "--listen", "udp:0"},
        {"--camera", "sim", "--listen", "udp:0", "--reply-timeout", "0"},
        {"--camera", "sim", "--listen", "udp:0", "--idle-after", "0"},
        {"--camera", "sim", "--listen", "udp:0", "extra"},
        {"--camera", "sim", "--listen", "udp:0", "--unknown"},
        {"--camera", "tcp:127.0.0.1:9", "--camera-from", "127.0.0.2", "--listen", "udp:0"},
        {"--camera", "udp:127.0.0.1", "--camera-from", "[127.0.0.2]", "--listen", "udp:0"},
        {"--camera", "sim", "--listen", "udp:0", "--web", "localhost:x"},
        {"--camera", "sim", "--listen", "udp:0", "--record", ""},
        {"--camera", "sim", "--listen", "udp:0", "--record", "/nonexistent-folder/run.jsonl"},
    };
    for (const auto &args : cases) {
        std::vector<std::string> argv = {PTZBRIDGE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const testsupport::ChildResult r = testsupport::runChild(argv, "", waitMs);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.empty()) << "nothing opened, nothing said: " << r.out;
        EXPECT_EQ(r.err.rfind("ptzbridge: ", 0), 0u);
        EXPECT_NE(r.err.find("\nTry 'ptzbridge --help'.\n"), std::string::npos);
        EXPECT_EQ(r.err.find('\n'), r.err.find("\nTry")) << "one line, then the pointer to --help";
    }
    const testsupport::ChildResult help = testsupport::runChild({PTZBRIDGE_PATH, "--help"}, "", waitMs);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ptzbridge", 0), 0u) << help.out;
}

} // namespace
