// ptzbridge as a process on a serial camera line: camsim's chain of three
// on a pseudo-terminal paced at 9600 baud, reached through a symbolic link
// as a device name (/dev/serial/by-id/... on a real machine). Each camera of
// the chain is address 1 on a UDP endpoint of its own; the line, killed and
// started again under the same name, is opened, numbered and cleared again
// while the controllers stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bridge_process.h"
#include "record/record_reader.h"
#include "camsim_process.h"
#include "support/json_lines.h"
#include "visca/hex.h"
#include "visca/over_ip.h"
#include "wire.h"

namespace {

using bridgetest::Bridge;
using bridgetest::datagram;
using bridgetest::UdpController;
using bridgetest::waitMs;
using testsupport::Json;
namespace ip = visca::ip;

std::string linkPath(const std::string &name) {
    return ::testing::TempDir() + "ptzbridge-" + name + "-" + std::to_string(::getpid());
}

std::unique_ptr<camsimtest::Camsim> startChain(const std::string &link) {
    return std::make_unique<camsimtest::Camsim>(
        CAMSIM_PATH, std::vector<std::string>{"--json", "--listen", "pty", "--link", link, "--cameras", "3",
                                              "--baud", "9600", "--instant"});
}

// Zoom Direct to a position of each camera's own, 0x1000 times its number.
std::string zoomTo(int camera) { return "81 01 04 47 0" + std::to_string(camera) + " 00 00 00 FF"; }

std::vector<std::string> receiveAll(UdpController &c, std::size_t count) {
    std::vector<std::string> got;
    while (got.size() < count) {
        const auto d = c.receive(waitMs);
        if (!d) {
            break;
        }
        got.push_back(visca::hexBytes(*d));
    }
    return got;
}

std::string reply(std::uint32_t sequence, const std::string &message) {
    return visca::hexBytes(datagram(ip::PayloadType::reply, sequence, message));
}

class BridgeSerialChain : public testing::Test {
protected:
    void SetUp() override {
        camsim_ = startChain(link_);
        ASSERT_FALSE(camsim_->line.empty()) << camsim_->process.errors();
        bridge_ = std::make_unique<Bridge>(std::vector<std::string>{
            "--camera", link_, "--listen", "udp:127.0.0.1:0@1", "--listen", "udp:127.0.0.1:0@2", "--listen",
            "udp:127.0.0.1:0@3"});
        ASSERT_EQ(bridge_->ports.size(), 3u) << bridge_->process.output() << bridge_->process.errors();
        for (const std::uint16_t port : bridge_->ports) {
            controllers_.push_back(std::make_unique<UdpController>(port));
        }
    }
    void TearDown() override { ::unlink(link_.c_str()); }

    // Each controller's zoom to its own position, all sent at once, then
    // each one's zoom inquiry: every reply to its own controller, with its
    // own sequence number and its own camera's value.
    void driveEach(std::uint32_t first) {
        for (int k = 1; k <= 3; ++k) {
            controllers_[k - 1]->send(datagram(ip::PayloadType::command, first, zoomTo(k)));
        }
        for (int k = 1; k <= 3; ++k) {
            SCOPED_TRACE("controller of camera " + std::to_string(k));
            EXPECT_EQ(receiveAll(*controllers_[k - 1], 2),
                      (std::vector<std::string>{reply(first, "90 41 FF"), reply(first, "90 51 FF")}));
            controllers_[k - 1]->send(datagram(ip::PayloadType::inquiry, first + 1, "81 09 04 47 FF"));
            EXPECT_EQ(receiveAll(*controllers_[k - 1], 1),
                      std::vector<std::string>{
                          reply(first + 1, "90 50 0" + std::to_string(k) + " 00 00 00 FF")});
        }
    }

    std::string link_ = linkPath("chain");
    std::unique_ptr<camsimtest::Camsim> camsim_;
    std::unique_ptr<Bridge> bridge_;
    std::vector<std::unique_ptr<UdpController>> controllers_;
};

// The camera heard the line's host first: Address Set, then IF_Clear to
// all, each after the answer to the one before.
void expectGreetedFirst(const std::vector<Json> &heard, const std::string &out) {
    ASSERT_GE(heard.size(), 2u) << out;
    EXPECT_EQ(heard[0].value("bytes", ""), "88 30 01 FF") << out;
    EXPECT_EQ(heard[1].value("bytes", ""), "88 01 00 01 FF") << out;
}

TEST_F(BridgeSerialChain, EachCameraIsAddressOneOnItsOwnEndpoint) {
    driveEach(1);

    EXPECT_EQ(bridge_->process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge_->process.output();
    EXPECT_FALSE(testsupport::findEventHolding(out, "camera-chain", "detail",
                                               "camera " + link_ + ": 3 cameras on the line")
                     .is_null())
        << out;
    ASSERT_EQ(camsim_->process.stop(SIGTERM, waitMs), 0);
    const std::string heardText = camsim_->process.output();
    const std::vector<Json> heard = testsupport::events(heardText, "message");
    expectGreetedFirst(heard, heardText);
    // Camera k moved to its own controller's position, and only there.
    const std::vector<Json> states = testsupport::events(heardText, "camera_state");
    ASSERT_EQ(states.size(), 3u) << heardText;
    for (const Json &s : states) {
        const int camera = s.value("camera", 0);
        EXPECT_EQ(s.value("zoom_position", -1), 0x1000 * camera) << s.dump();
    }
    std::vector<std::string> zooms;
    for (const Json &m : heard) {
        if (m.value("bytes", "").find(" 01 04 47 ") != std::string::npos) {
            zooms.push_back(m.value("bytes", ""));
        }
    }
    EXPECT_EQ(zooms, (std::vector<std::string>{"81 01 04 47 01 00 00 00 FF", "82 01 04 47 02 00 00 00 FF",
                                               "83 01 04 47 03 00 00 00 FF"}))
        << "each message to its camera's address, in the order sent";
}

TEST_F(BridgeSerialChain, ALineThatVanishesIsOpenedNumberedAndClearedAgain) {
    driveEach(1);

    camsim_->process.stop(SIGKILL, waitMs); // the adapter pulled: the line hangs up
    ASSERT_TRUE(bridge_->process.waitForLine("\"camera-lost\"", waitMs)) << bridge_->process.output();
    for (std::size_t k = 0; k < 3; ++k) {
        controllers_[k]->send(datagram(ip::PayloadType::inquiry, 3, "81 09 04 47 FF"));
        EXPECT_EQ(receiveAll(*controllers_[k], 1), std::vector<std::string>{reply(3, "90 60 41 FF")})
            << "not executable, at once, while the line is away";
    }

    camsim_ = startChain(link_); // plugged in again, under the same name
    ASSERT_FALSE(camsim_->line.empty()) << camsim_->process.errors();
    ASSERT_TRUE(bridge_->process.waitForLine("\"camera-back\"", waitMs)) << bridge_->process.output();
    ASSERT_TRUE(bridge_->process.waitForLine("3 cameras on the line", waitMs)) << bridge_->process.output();
    driveEach(4);

    EXPECT_EQ(bridge_->process.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge_->process.output();
    const std::vector<Json> lines = testsupport::jsonLines(out);
    EXPECT_TRUE(testsupport::events(lines, "disconnected").empty()) << "the controllers stayed\n" << out;
    EXPECT_EQ(testsupport::events(lines, "unavailable").size(), 3u) << out;
    EXPECT_EQ(testsupport::events(lines, "camera-chain").size(), 2u) << out;
    const Json lost = testsupport::findEventHolding(out, "camera-lost", "detail", "next try in 0.5 s");
    ASSERT_FALSE(lost.is_null()) << out;
    EXPECT_NE(lost.value("detail", "").find(link_), std::string::npos) << out;
    ASSERT_EQ(camsim_->process.stop(SIGTERM, waitMs), 0);
    const std::string heardText = camsim_->process.output();
    expectGreetedFirst(testsupport::events(heardText, "message"), heardText);
}

// A pseudo-terminal whose master end the test plays the camera chain on.
class HandPlayedLine {
public:
    HandPlayedLine() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_.ok() && ::grantpt(master_.get()) == 0 && ::unlockpt(master_.get()) == 0) {
            device_ = ::ptsname(master_.get());
        }
    }
    int master() const { return master_.get(); }
    const std::string &device() const { return device_; }

private:
    camsimtest::Fd master_;
    std::string device_;
};

// The bridge as the line's host, against a chain played by hand: it waits
// for each answer before the next, passes over what is not the answer, and
// counts the chain from it; an IF_Clear that goes unanswered keeps the line
// closed.
TEST(BridgeSerialCamera, NumbersAndClearsTheLineOneAnswerAtATime) {
    struct Case {
        const char *name;
        bool answerIfClear;
    };
    for (const Case c : {Case{"answered", true}, Case{"IF_Clear unanswered", false}}) {
        SCOPED_TRACE(c.name);
        HandPlayedLine line;
        ASSERT_FALSE(line.device().empty());
        testsupport::ChildProcess bridge;
        ASSERT_TRUE(bridge.start({PTZBRIDGE_PATH, "--json", "--camera", line.device(), "--reply-timeout", "500",
                                  "--listen", "udp:127.0.0.1:0"}));
        EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line.master(), 4, waitMs)), "88 30 01 FF");
        EXPECT_TRUE(camsimtest::readBytes(line.master(), 1, 200).empty()) << "nothing before Address Set's answer";
        // A reply left from before, then the answer: two cameras.
        ASSERT_TRUE(camsimtest::writeAll(line.master(), bridgetest::hex("90 51 FF 88 30 03 FF")));
        EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line.master(), 5, waitMs)), "88 01 00 01 FF");
        if (!c.answerIfClear) {
            EXPECT_EQ(bridge.wait(waitMs), 1);
            EXPECT_NE(bridge.errors().find("no answer to 88 01 00 01 FF within 500 ms"), std::string::npos)
                << bridge.errors();
            continue;
        }
        ASSERT_TRUE(camsimtest::writeAll(line.master(), bridgetest::hex("88 01 00 01 FF")));
        const auto chain = bridge.waitForLine("\"camera-chain\"", waitMs);
        ASSERT_TRUE(chain) << bridge.output() << bridge.errors();
        EXPECT_EQ(Json::parse(*chain).value("detail", ""), "camera " + line.device() + ": 2 cameras on the line");
        EXPECT_EQ(bridge.stop(SIGTERM, waitMs), 0);
    }
}

TEST(BridgeSerialCamera, ALineWithoutAnAnswerIsNotOpened) {
    // A device with nothing on its other end: Address Set goes unanswered,
    // and the bridge ends at start with the reason.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    Bridge bridge({"--camera", device, "--reply-timeout", "100", "--listen", "udp:127.0.0.1:0"});
    EXPECT_TRUE(bridge.ports.empty());
    EXPECT_EQ(bridge.process.wait(waitMs), 1);
    EXPECT_NE(bridge.process.errors().find("camera " + device + ": no answer to 88 30 01 FF within 100 ms"),
              std::string::npos)
        << bridge.process.errors();
    ::close(master);
}

// A line played by hand that goes away and comes back under the same name
// (a symbolic link, as /dev/serial/by-id/... is), and a UDP controller.
class ReturningLine : public testing::Test {
protected:
    // The bridge on the link, its greeting answered by hand: a chain of one.
    void start(const std::string &replyTimeoutMs) {
        line_ = std::make_unique<HandPlayedLine>();
        ASSERT_FALSE(line_->device().empty());
        ASSERT_EQ(::symlink(line_->device().c_str(), link_.c_str()), 0);
        ASSERT_TRUE(bridge_.start({PTZBRIDGE_PATH, "--json", "--camera", link_, "--reply-timeout", replyTimeoutMs,
                                   "--listen", "udp:127.0.0.1:0", "--record", record_}));
        greet(*line_);
        const auto listening = bridge_.waitForLine("\"listening\"", waitMs);
        ASSERT_TRUE(listening) << bridge_.output() << bridge_.errors();
        controller_ = std::make_unique<UdpController>(Json::parse(*listening).value("port", 0));
    }
    void greet(const HandPlayedLine &line) {
        ASSERT_EQ(camsimtest::hex(camsimtest::readBytes(line.master(), 4, waitMs)), "88 30 01 FF");
        ASSERT_TRUE(camsimtest::writeAll(line.master(), bridgetest::hex("88 30 02 FF")));
        ASSERT_EQ(camsimtest::hex(camsimtest::readBytes(line.master(), 5, waitMs)), "88 01 00 01 FF");
        ASSERT_TRUE(camsimtest::writeAll(line.master(), bridgetest::hex("88 01 00 01 FF")));
    }
    // The line unplugged, and another plugged in under the same name; the
    // bridge's try has opened it and sent its Address Set.
    void replug() {
        line_.reset();
        ASSERT_TRUE(bridge_.waitForLine("\"camera-lost\"", waitMs)) << bridge_.output();
        line_ = std::make_unique<HandPlayedLine>();
        ASSERT_FALSE(line_->device().empty());
        ::unlink(link_.c_str());
        ASSERT_EQ(::symlink(line_->device().c_str(), link_.c_str()), 0);
        ASSERT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 4, waitMs)), "88 30 01 FF");
    }
    // An inquiry while the camera is away: "not executable" from the bridge.
    void expectUnavailable(std::uint32_t sequence) {
        controller_->send(datagram(ip::PayloadType::inquiry, sequence, "81 09 04 47 FF"));
        EXPECT_EQ(receiveAll(*controller_, 1), std::vector<std::string>{reply(sequence, "90 60 41 FF")})
            << "sequence " << sequence;
    }
    void TearDown() override {
        ::unlink(link_.c_str());
        std::remove(record_.c_str());
    }

    std::string link_ = linkPath("returning");
    std::string record_ = linkPath("returning-record") + ".jsonl";
    std::unique_ptr<HandPlayedLine> line_;
    testsupport::ChildProcess bridge_;
    std::unique_ptr<UdpController> controller_;
};

// The try to reach the line again goes on beside the controller: while the
// chain takes its time to answer (the reply timeout is a minute), the
// controller is answered at once, and the late answers still open the
// line. Once back, the bridge's own IF_Clear goes first, then the
// controller's inquiry; having only inquired, it drove nothing, and no stop
// goes out on the way out.
TEST_F(ReturningLine, ASlowChainIsWaitedForBesideTheControllers) {
    start("60000");
    replug();
    expectUnavailable(1);
    expectUnavailable(2);
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("88 30 02 FF")));
    ASSERT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 5, waitMs)), "88 01 00 01 FF");
    expectUnavailable(3);
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("88 01 00 01 FF")));
    ASSERT_TRUE(bridge_.waitForLine("\"camera-back\"", waitMs)) << bridge_.output();
    EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 5, waitMs)), "81 01 00 01 FF");
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 50 FF")));
    controller_->send(datagram(ip::PayloadType::inquiry, 4, "81 09 04 47 FF"));
    EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 5, waitMs)), "81 09 04 47 FF");
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 50 01 02 03 04 FF")));
    EXPECT_EQ(receiveAll(*controller_, 1), std::vector<std::string>{reply(4, "90 50 01 02 03 04 FF")});

    EXPECT_EQ(bridge_.stop(SIGTERM, waitMs), 0);
    const std::string out = bridge_.output();
    EXPECT_TRUE(testsupport::events(out, "camera-stopped").empty()) << out;
    EXPECT_TRUE(camsimtest::readBytes(line_->master(), 1, 200).empty()) << "no stop for a camera only inquired of";
    EXPECT_EQ(testsupport::events(out, "camera-chain").size(), 2u) << out;

    // The greetings, at start and on the return, in the log as the bridge's
    // own, and in the record on the camera side, with their answers.
    std::vector<std::string> logged;
    for (const Json &e : testsupport::jsonLines(out)) {
        const std::string event = e.value("event", "");
        if ((event == "forwarded" || event == "reply") && !e.contains("controller")) {
            logged.push_back(event + " " + e.value("bytes", ""));
        }
    }
    const std::vector<std::string> greeting = {"forwarded 88 30 01 FF", "reply 88 30 02 FF",
                                               "forwarded 88 01 00 01 FF", "reply 88 01 00 01 FF"};
    std::vector<std::string> want = greeting;
    want.insert(want.end(), greeting.begin(), greeting.end());
    want.insert(want.end(), {"forwarded 81 01 00 01 FF", "reply 90 50 FF"}); // the router's IF_Clear
    EXPECT_EQ(logged, want) << out;

    std::vector<std::string> recorded;
    for (const record::Line &l : record::readLines(testsupport::readFile(record_))) {
        if (l.text("side") == "camera" && !l.controller) {
            recorded.push_back(*l.text("event") + " " + l.bytes + " " + l.text("detail").value_or(""));
        }
    }
    const std::vector<std::string> greetingRecorded = {
        "forwarded 88 30 01 FF the bridge's own Address Set, as the serial line opens",
        "camera-reply 88 30 02 FF the answer to the bridge's own Address Set",
        "forwarded 88 01 00 01 FF the bridge's own IF_Clear to all, as the serial line opens",
        "camera-reply 88 01 00 01 FF the answer to the bridge's own IF_Clear to all"};
    ASSERT_GE(recorded.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(recorded.begin(), recorded.begin() + 4), greetingRecorded);
    EXPECT_EQ(std::vector<std::string>(recorded.begin() + 4, recorded.begin() + 8), greetingRecorded);
}

// A chain that never answers: the try gives up after the reply timeout,
// the unanswered Address Set recorded as such, and the controller was
// answered all the while.
TEST_F(ReturningLine, ASilentChainIsATryThatFails) {
    start("1500");
    replug();
    expectUnavailable(1);
    const auto retry = bridge_.waitForLine("\"camera-retry\"", waitMs);
    ASSERT_TRUE(retry) << bridge_.output();
    EXPECT_NE(Json::parse(*retry).value("detail", "").find("no answer to 88 30 01 FF within 1500 ms"),
              std::string::npos)
        << *retry;
    expectUnavailable(2);
    EXPECT_EQ(bridge_.stop(SIGTERM, waitMs), 0);
    const Json timeout = testsupport::findEvent(bridge_.output(), "timeout", {{"bytes", "88 30 01 FF"}});
    EXPECT_FALSE(timeout.is_null()) << bridge_.output();
    EXPECT_FALSE(timeout.contains("controller"));
    bool recorded = false;
    for (const record::Line &l : record::readLines(testsupport::readFile(record_))) {
        recorded = recorded || (l.text("event") == "timeout" && l.bytes == "88 30 01 FF" && !l.controller);
    }
    EXPECT_TRUE(recorded);
}

// On the way out each stop waits for its own first answer, an ACK: the
// completion of the stop before it, which a camera may send only now, is
// not taken for it, so the last stop is not left unsent on the line when
// the bridge closes it.
TEST_F(ReturningLine, EachStopOnTheWayOutWaitsForItsOwnAck) {
    start("1000");
    controller_->send(datagram(ip::PayloadType::command, 1, "81 01 04 07 02 FF"));
    ASSERT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 6, waitMs)), "81 01 04 07 02 FF");
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 41 FF 90 51 FF")));
    EXPECT_EQ(receiveAll(*controller_, 2), (std::vector<std::string>{reply(1, "90 41 FF"), reply(1, "90 51 FF")}));

    ASSERT_EQ(::kill(bridge_.pid(), SIGTERM), 0);
    EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 9, waitMs)), "81 01 06 01 01 01 03 03 FF");
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 41 FF")));
    EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 6, waitMs)), "81 01 04 07 00 FF");
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 51 FF"))); // the pan/tilt stop's
    EXPECT_TRUE(camsimtest::readBytes(line_->master(), 1, 100).empty()) << "the focus stop before the zoom stop's ACK";
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 42 FF")));
    EXPECT_EQ(camsimtest::hex(camsimtest::readBytes(line_->master(), 6, waitMs)), "81 01 04 08 00 FF");
    ASSERT_TRUE(camsimtest::writeAll(line_->master(), bridgetest::hex("90 41 FF")));
    EXPECT_EQ(bridge_.wait(waitMs), 0);
    EXPECT_FALSE(testsupport::findEvent(bridge_.output(), "camera-stopped", {{"detail", "camera 1 stopped"}}).is_null())
        << bridge_.output();
}

} // namespace
