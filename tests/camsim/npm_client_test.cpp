// camsim driven by the npm package visca-over-ip, a VISCA-over-IP
// controller written elsewhere, through npm/drive_camsim.mjs: every call it
// makes must get its answers, and camsim must have answered everything,
// dropped no datagram and graded the script, which waits for each call's
// answers, without a breach (bare datagrams on the header port are advice).
// Used as an application uses it (npm/drive_as_an_app.mjs, calls made
// together), the package sends each command before the last one's ACK and a
// third move into two busy sockets, and never sends the refused one again:
// the card says so, at the camera's measured pace that --grade brings.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include "camsim_process.h"

namespace {

constexpr int scriptMs = 180000;

std::string lastLine(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// The version of the package installed under NPM_PREFIX, empty when it is
// not there.
std::string installedVersion() {
    std::ifstream manifest(NPM_PREFIX "/node_modules/visca-over-ip/package.json");
    std::stringstream text;
    text << manifest.rdbuf();
    const std::string json = text.str();
    const std::string key = "\"version\"";
    const std::size_t at = json.find(key);
    const std::size_t open = at == std::string::npos ? at : json.find('"', at + key.size());
    const std::size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    return close == std::string::npos ? std::string() : json.substr(open + 1, close - open - 1);
}

TEST(NpmViscaOverIp, EveryCallOfThePackageIsAnswered) {
    ASSERT_EQ(installedVersion(), NPM_PACKAGE_VERSION)
        << "the npm package visca-over-ip " NPM_PACKAGE_VERSION " is not installed in " NPM_PREFIX
           "; run: bash scripts/setup (or: npm install --prefix " NPM_PREFIX
           " --ignore-scripts --no-audit --no-fund visca-over-ip@" NPM_PACKAGE_VERSION ")";

    camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--grade"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;

    testsupport::ChildProcess node;
    ASSERT_TRUE(node.start({NODE_EXE, DRIVE_SCRIPT, camsim.port(), NPM_PREFIX}));
    const int status = node.wait(scriptMs);
    std::cout << node.output();
    EXPECT_EQ(status, 0) << node.errors();

    EXPECT_EQ(camsim.process.stop(SIGTERM, 3000), 0) << "graded: a rule was broken";
    const std::string &out = camsim.process.output();
    EXPECT_NE(out.find(" messages: advice on 1 rule, 114 times\n  bare-on-header-port     114  advice  first at "),
              std::string::npos)
        << out;
    const std::string end = lastLine(out);
    EXPECT_NE(end.find(", 0 not answered, 0 datagrams dropped"), std::string::npos) << end;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const bool reply = line.find(" reply ") != std::string::npos;
        EXPECT_FALSE(reply && line.find(" 60 02 FF") != std::string::npos) << line;
    }
}

TEST(NpmViscaOverIp, UsedAsAnApplicationUsesItThePackageIsGradedWithWhatItBreaks) {
    // --grade answers at a real camera's pace (34 ms and more): the calls
    // made together then all arrive before the first ACK leaves.
    ASSERT_EQ(installedVersion(), NPM_PACKAGE_VERSION) << "see the test above";
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--grade", "--json", "--seed", "1"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    testsupport::ChildProcess node;
    ASSERT_TRUE(node.start({NODE_EXE, APP_SCRIPT, camsim.port(), NPM_PREFIX}));
    EXPECT_EQ(node.wait(30000), 0) << node.errors();

    EXPECT_EQ(camsim.process.stop(SIGTERM, 3000), 1) << "graded: rules were broken";
    const std::string &out = camsim.process.output();
    const std::size_t at = out.find("{\"event\":\"report_card\"");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string card = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(card.find("\"messages\":7,\"rules_broken\":2,\"times_broken\":5,\"advice_rules\":2,\"advice_times\":8"),
              std::string::npos)
        << card;
    // The zoom sent with the pan, the stop of the zoom with the pan's, the
    // second and third moves with the first.
    EXPECT_NE(card.find("{\"rule\":\"before-ack\",\"severity\":\"breach\",\"count\":4,\"first\":{\"time_ms\":"),
              std::string::npos)
        << card;
    EXPECT_NE(card.find("\"bytes\":\"81 01 04 07 02 FF\",\"detail\":\"sent "), std::string::npos) << card;
    EXPECT_NE(card.find(" ms after 81 01 06 01 18 14 02 02 FF, which had no answer yet"), std::string::npos) << card;
    // The focus move refused, with the two that held the sockets, and never sent again.
    EXPECT_NE(card.find("{\"rule\":\"buffer-full\",\"severity\":\"advice\",\"count\":1,"), std::string::npos) << card;
    EXPECT_NE(card.find("\"bytes\":\"81 01 04 48 02 00 00 00 FF\",\"detail\":\"answered 90 60 03 FF: both sockets held "
                        "81 01 06 02 18 14 00 01 00 00 00 01 00 00 FF (socket 1) and 81 01 04 47 04 00 00 00 FF (socket 2)"),
              std::string::npos)
        << card;
    EXPECT_NE(card.find("{\"rule\":\"refused-not-sent-again\",\"severity\":\"breach\",\"count\":1,\"first\":{\"time_ms\":"),
              std::string::npos)
        << card;
    EXPECT_NE(card.find("{\"rule\":\"bare-on-header-port\",\"severity\":\"advice\",\"count\":7,"), std::string::npos)
        << card;
}

// The recovery exam, the package driven through it as an application
// drives it (npm/drive_through_exam.mjs): it sends bare VISCA, with no
// header and so no sequence number to put in step again, and its
// datagrams are answered as soon as the camera is back.
TEST(NpmViscaOverIp, ThroughTheExamEachCommandAfterAnEventIsAnswered) {
    ASSERT_EQ(installedVersion(), NPM_PACKAGE_VERSION) << "see the first test";
    camsimtest::Camsim camsim(CAMSIM_PATH, {"--listen", "udp:0", "--json", "--exam", "--event", "1s:drop=1s",
                                            "--event", "3s:spurious-error", "--event", "4s:power-cycle=1s"});
    ASSERT_FALSE(camsim.port().empty()) << camsim.line;
    testsupport::ChildProcess node;
    ASSERT_TRUE(node.start({NODE_EXE, EXAM_SCRIPT, camsim.port(), NPM_PREFIX, "11"}));
    EXPECT_EQ(camsim.process.wait(20000), 0) << camsim.process.output();
    EXPECT_EQ(node.wait(20000), 0) << node.errors();
    const std::string &out = camsim.process.output();
    const std::size_t at = out.find("{\"event\":\"exam\"");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string exam = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(exam.find("\"recovered\":true"), std::string::npos) << exam;
    // It never sends a RESET or an IF_Clear: it notices nothing.
    std::size_t unnoticed = 0;
    for (std::size_t from = exam.find("\"noticed_ms\":null"); from != std::string::npos;
         from = exam.find("\"noticed_ms\":null", from + 1)) {
        ++unnoticed;
    }
    EXPECT_EQ(unnoticed, 3u) << exam;
}

} // namespace
