// ptzhost and its driver graded by camsim's report card over a pty, TCP and
// UDP: the tour keeps every rule, and a camera slower than a tick (its
// answers 500 ms late, a tick 200 ms) sees the next frame before the
// previous one's ACK: the driver hands a frame to the line every tick,
// whether the last one has been answered or not.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "camsim_process.h"

namespace {

using camsimtest::Camsim;

using camsimtest::waitMs;

struct Way {
    const char *name;
    const char *listen;
};

class PtzhostGraded : public testing::TestWithParam<Way> {
protected:
    // camsim on the way, graded, with its extra arguments; ptzhost driving it
    // with its own. ptzhost's exit status, camsim's, and camsim's output.
    void run(std::vector<std::string> camsimArgs, std::vector<std::string> ptzhostArgs) {
        camsimArgs.insert(camsimArgs.begin(), {"--listen", GetParam().listen, "--grade"});
        Camsim camsim(CAMSIM_PATH, camsimArgs);
        std::string port;
        if (const auto pty = camsimtest::listeningPty(camsim.line)) {
            port = *pty;
            controller = "pty " + *pty;
        } else {
            ASSERT_FALSE(camsim.port().empty()) << camsim.line;
            port = std::string(GetParam().name) + ":127.0.0.1:" + camsim.port();
            controller = GetParam().name;
        }
        std::vector<std::string> args = {PTZHOST_PATH, "--port", port};
        if (std::string(GetParam().name) == "udp") {
            args.insert(args.end(), {"--local-port", "0"});
        }
        args.insert(args.end(), ptzhostArgs.begin(), ptzhostArgs.end());
        const testsupport::ChildResult host = testsupport::runChild(args, "", 30000);
        ptzhostStatus = host.exitCode;
        ptzhostOut = host.out + host.err;
        camsimStatus = camsim.process.stop(SIGTERM, waitMs);
        out = camsim.process.output();
    }
    // The card's first line, "report card: ..."; controller is "pty ..."
    // or the transport's name, which the card's line then starts with.
    std::string cardLine() const {
        const std::size_t at = out.find("report card: " + controller);
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
    std::string controller;
    int ptzhostStatus = -1;
    int camsimStatus = -1;
    std::string ptzhostOut;
    std::string out;
};

TEST_P(PtzhostGraded, TheTourKeepsEveryRule) {
    run({}, {"--fast", KOVAX_TOUR});
    EXPECT_EQ(ptzhostStatus, 0) << ptzhostOut;
    EXPECT_EQ(camsimStatus, 0) << out;
    // On a serial line the driver sends no Address Set and IF_Clear first:
    // advice, which --grade does not fail on.
    const bool serial = std::string(GetParam().name) == "pty";
    EXPECT_NE(cardLine().find(serial ? " messages: advice on 1 rule, 1 time" : " messages: clean"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("\n  no-address-set          1    advice  first at ") != std::string::npos, serial) << out;
}

TEST_P(PtzhostGraded, ACameraSlowerThanATickGetsTheNextFrameBeforeItsAck) {
    const std::string script = testsupport::writeTempFile(
        "graded-" + std::to_string(::getpid()) + ".ptz", "preset store 2\nwait 1t\npreset recall 2\n");
    run({"--reply-delay", "500"}, {script});
    EXPECT_EQ(ptzhostStatus, 0) << ptzhostOut;
    EXPECT_EQ(camsimStatus, 1) << out;
    EXPECT_NE(cardLine().find(", 2 messages: 1 rule broken, 1 time"), std::string::npos) << out;
    EXPECT_NE(out.find("before-ack              1    breach  first at "), std::string::npos) << out;
    // About a tick after it, on the wall clock, and before its ACK at 500 ms.
    // Over UDP the example names its sequence number and payload type.
    const std::string sent = ": sent ";
    const std::size_t example = out.find(": 81 01 04 3F 02 02 FF");
    const std::size_t at = example == std::string::npos ? example : out.find(sent, example);
    ASSERT_NE(at, std::string::npos) << out;
    if (std::string(GetParam().name) == "udp") {
        EXPECT_NE(out.find(": 81 01 04 3F 02 02 FF, sequence 2, payload type 01 00: sent "), std::string::npos) << out;
    }
    const unsigned long afterMs = std::stoul(out.substr(at + sent.size()));
    EXPECT_GE(afterMs, 100u) << out;
    EXPECT_LT(afterMs, 500u) << out;
    EXPECT_NE(out.find(" ms after 81 01 04 3F 01 02 FF, which had no answer yet"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Ways, PtzhostGraded,
                         testing::Values(Way{"pty", "pty"}, Way{"tcp", "tcp:0"}, Way{"udp", "udp:0"}),
                         [](const testing::TestParamInfo<Way> &way) { return std::string(way.param.name); });

} // namespace
