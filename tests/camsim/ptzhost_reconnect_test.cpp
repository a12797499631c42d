// ptzhost --reconnect against camsim killed mid-pan and started again on
// the same port, over TCP and over VISCA over IP: ptzhost reports the loss
// and the return as link events, and camsim's --record of the camera that
// came back shows IF_Clear, then the stop of the pan, then the pan still
// held, within 2 s of camsim's start, each sent once the one before it was
// answered: camsim's --grade finds no before-ack. The run's exit status
// still says that frames were cut off. The same card after camsim's own
// events, a reset and a power cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <chrono>
#include <poll.h>
#include <thread>

#include "camsim_process.h"
#include "record/record_reader.h"
#include "support/child_process.h"
#include "support/json_lines.h"
#include "support/pty_pair.h"

namespace {

using camsimtest::Camsim;
using camsimtest::waitMs;
using testsupport::Json;

struct Recorded {
    std::int64_t atMs = 0;
    std::string bytes;
};

std::vector<Recorded> recordedMessages(const std::string &path) {
    std::vector<Recorded> out;
    for (const record::Line &r : record::readLines(testsupport::readFile(path))) {
        if (r.direction == "message") {
            out.push_back({static_cast<std::int64_t>(r.timeMs), r.bytes});
        }
    }
    return out;
}

struct Transport {
    const char *name;
    const char *scheme; // "tcp" or "udp"
};

class PtzhostReconnect : public ::testing::TestWithParam<Transport> {};

TEST_P(PtzhostReconnect, ACameraKilledAndStartedAgainIsStoppedThenDrivenAgain) {
    const std::string scheme = GetParam().scheme;
    Camsim first(CAMSIM_PATH, {"--listen", scheme + ":0"});
    ASSERT_FALSE(first.port().empty()) << first.line;
    const std::string port = first.port();
    // Over UDP a camera gone shows only when a reply is owed: an inquiry
    // every half second keeps one owed.
    std::string script = "move 3000 0 0\n";
    for (int k = 0; k < 16; ++k) {
        script += "wait 500ms\ninquire zoom-position\n";
    }
    script += "stop\n";
    std::vector<std::string> argv = {PTZHOST_PATH, "--json", "--reconnect", "--port",
                                     scheme + ":127.0.0.1:" + port};
    if (scheme == "udp") {
        argv.insert(argv.end(), {"--local-port", "0"});
    }
    argv.push_back(testsupport::writeTempFile("ptzhost-reconnect.ptz", script));
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start(argv));
    ASSERT_TRUE(ptzhost.waitForLine("81 01 06 01 A6 28 02 03 FF", waitMs)) << ptzhost.errors();

    EXPECT_EQ(first.process.stop(SIGKILL, waitMs), -1);
    ASSERT_TRUE(ptzhost.waitForLine("\"state\":\"lost\"", waitMs)) << ptzhost.output() << ptzhost.errors();

    const std::string record = ::testing::TempDir() + "reconnect-" + scheme + std::to_string(::getpid()) + ".jsonl";
    Camsim second(CAMSIM_PATH, {"--listen", scheme + ":" + port, "--record", record, "--grade"});
    ASSERT_EQ(second.port(), port) << second.line;
    ASSERT_TRUE(ptzhost.waitForLine("\"state\":\"back\"", waitMs)) << ptzhost.output() << ptzhost.errors();
    const testsupport::ChildResult run = ptzhost.finish(30000);
    // Graded: no message before the last one's answer, nor any other rule broken.
    EXPECT_EQ(second.process.stop(SIGTERM, waitMs), 0) << second.process.output();
    EXPECT_EQ(second.process.output().find("before-ack"), std::string::npos) << second.process.output();
    const std::vector<Recorded> got = recordedMessages(record);
    std::remove(record.c_str());

    // Back: IF_Clear (over IP to the camera's own address: it takes no
    // broadcast), the stop of the pan the camera last got, the pan still held.
    ASSERT_GE(got.size(), 3u) << run.out;
    EXPECT_EQ(got[0].bytes, scheme == "udp" ? "81 01 00 01 FF" : "88 01 00 01 FF");
    EXPECT_EQ(got[1].bytes, "81 01 06 01 01 01 03 03 FF");
    EXPECT_EQ(got[2].bytes, "81 01 06 01 A6 28 02 03 FF");
    EXPECT_LT(got[2].atMs, 2000) << "driven again within 2 s of camsim's start";

    const std::vector<Json> lines = testsupport::jsonLines(run.out);
    const std::vector<Json> links = testsupport::events(lines, "link");
    ASSERT_GE(links.size(), 2u) << run.out;
    EXPECT_EQ(links.front().value("state", ""), "lost");
    EXPECT_EQ(links.back().value("state", ""), "back");
    EXPECT_FALSE(links.back().value("message", "").empty());
    const Json end = testsupport::findEvent(lines, "end");
    EXPECT_EQ(end.value("reason", ""), "script done") << end;
    // Frames were cut off by the loss: the exit status says the camera failed.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("the camera may still be moving"), std::string::npos) << run.err;
}

// What a child wrote to its terminal, read until it holds text or ms passed.
bool screenShows(const testsupport::PtyPair &pty, std::string &screen, const std::string &text, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{pty.master(), POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[512];
            const ssize_t n = read(pty.master(), buffer, sizeof buffer);
            if (n > 0) {
                screen.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    return screen.find(text) != std::string::npos;
}

void type(const testsupport::PtyPair &pty, const std::string &keys) {
    ASSERT_EQ(write(pty.master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// --interactive reconnects by default: the screen says the camera is away
// and back, and the pan latched by the right arrow is sent again after
// IF_Clear and the stop.
TEST(PtzhostReconnectInteractive, TheLatchedPanIsSentAgainWhenTheCameraIsBack) {
    Camsim first(CAMSIM_PATH, {"--listen", "tcp:0"});
    ASSERT_FALSE(first.port().empty()) << first.line;
    const std::string port = first.port();
    testsupport::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.startOnTerminal({PTZHOST_PATH, "--interactive", "--port", "tcp:127.0.0.1:" + port},
                                        pty.slaveName()));
    std::string screen;
    ASSERT_TRUE(screenShows(pty, screen, "q quit", waitMs)) << screen;
    type(pty, "\x1b[C");
    ASSERT_TRUE(screenShows(pty, screen, "pan right", waitMs)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the pan frame has left

    first.process.stop(SIGKILL, waitMs);
    ASSERT_TRUE(screenShows(pty, screen, "camera away, reconnecting", waitMs)) << screen;
    const std::string record = ::testing::TempDir() + "reconnect-keys-" + std::to_string(::getpid()) + ".jsonl";
    Camsim second(CAMSIM_PATH, {"--listen", "tcp:" + port, "--record", record});
    ASSERT_EQ(second.port(), port) << second.line;
    ASSERT_TRUE(screenShows(pty, screen, "link back: the camera is back", waitMs)) << screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    type(pty, " qq");
    EXPECT_GE(ptzhost.wait(15000), 0) << screen;
    EXPECT_EQ(second.process.stop(SIGTERM, waitMs), 0);
    const std::vector<Recorded> got = recordedMessages(record);
    std::remove(record.c_str());
    ASSERT_GE(got.size(), 3u) << screen;
    EXPECT_EQ(got[0].bytes, "88 01 00 01 FF");
    EXPECT_EQ(got[1].bytes, "81 01 06 01 01 01 03 03 FF");
    EXPECT_EQ(got[2].bytes.substr(0, 11), "81 01 06 01") << got[2].bytes;
    EXPECT_EQ(got[2].bytes.substr(got[2].bytes.size() - 8), "02 03 FF") << "a pan right";
    EXPECT_LT(got[2].atMs, 2000) << "driven again within 2 s of camsim's start";
}

// camsim's own events, graded: after a reset or a power cycle ptzhost
// sends IF_Clear, the stop and the pan still held (and its script's
// inquiries) each once the one before it was answered.
struct Event {
    const char *name;
    const char *scheme;
    const char *event;
};

class PtzhostReconnectGraded : public ::testing::TestWithParam<Event> {};

TEST_P(PtzhostReconnectGraded, EachMessageAfterTheAnswerOfTheOneBefore) {
    const Event &e = GetParam();
    const std::string scheme = e.scheme;
    const std::string record = ::testing::TempDir() + "reconnect-graded-" + e.name + std::to_string(::getpid()) +
                               ".jsonl";
    Camsim camsim(CAMSIM_PATH, {"--listen", scheme + ":0", "--grade", "--event", e.event, "--record", record});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    std::string script = "move 3000 0 0\n";
    for (int k = 0; k < 8; ++k) {
        script += "wait 500ms\ninquire zoom-position\n";
    }
    script += "stop\n";
    std::vector<std::string> argv = {PTZHOST_PATH, "--json", "--reconnect", "--port",
                                     scheme + ":127.0.0.1:" + camsim.port()};
    if (scheme == "udp") {
        argv.insert(argv.end(), {"--local-port", "0"});
    }
    argv.push_back(testsupport::writeTempFile("ptzhost-reconnect-graded.ptz", script));
    const testsupport::ChildResult run = testsupport::runChild(argv, "", 30000);
    const int graded = camsim.process.stop(SIGTERM, waitMs);
    const std::string out = camsim.process.output();
    const std::vector<Recorded> got = recordedMessages(record);
    std::remove(record.c_str());

    const std::vector<Json> links = testsupport::events(testsupport::jsonLines(run.out), "link");
    ASSERT_FALSE(links.empty()) << run.out << run.err;
    EXPECT_EQ(links.back().value("state", ""), "back") << run.out;
    // IF_Clear, then the stop of the pan, then the pan again, as camsim got them.
    const std::string clear = scheme == "udp" ? "81 01 00 01 FF" : "88 01 00 01 FF";
    const auto at = std::find_if(got.begin(), got.end(), [&](const Recorded &r) { return r.bytes == clear; });
    ASSERT_NE(at, got.end()) << out;
    ASSERT_GE(got.end() - at, 3) << out;
    EXPECT_EQ((at + 1)->bytes, "81 01 06 01 01 01 03 03 FF") << out;
    EXPECT_EQ((at + 2)->bytes, "81 01 06 01 A6 28 02 03 FF") << out;
    EXPECT_EQ(out.find("before-ack"), std::string::npos) << out;
    EXPECT_EQ(graded, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Events, PtzhostReconnectGraded,
                         ::testing::Values(Event{"TcpReset", "tcp", "1s:reset"},
                                           Event{"TcpPowerCycle", "tcp", "1s:power-cycle=1s"},
                                           Event{"UdpPowerCycle", "udp", "1s:power-cycle=1s"}),
                         [](const ::testing::TestParamInfo<Event> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Transports, PtzhostReconnect,
                         ::testing::Values(Transport{"Tcp", "tcp"}, Transport{"Udp", "udp"}),
                         [](const ::testing::TestParamInfo<Transport> &i) { return std::string(i.param.name); });

} // namespace
