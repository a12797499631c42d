// What ptzhost says when the camera's side closes a TCP connection while a
// frame waits (the close, and the frame cut off by it, never a timeout), and
// when it sends replies that answer no frame (one warning, a count).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fake_camera.h"
#include "support/json_lines.h"
#include "ptzhost_tool.h"

namespace {

using ptzhosttest::tool;

// A camera on the loopback that answers the first frame with ACK and
// completion and then the extra bytes; with closing, it takes the second
// frame and closes the connection before answering it, else it answers
// every frame.
testsupport::CameraRule scripted(bool closing, testsupport::CameraBytes extra) {
    return [closing, extra](const testsupport::CameraBytes &, std::size_t index) {
        if (closing && index > 1) {
            return testsupport::CameraAnswer{{}, true};
        }
        testsupport::CameraAnswer answer = testsupport::completeOnSocket1();
        if (index == 1) {
            answer.reply.insert(answer.reply.end(), extra.begin(), extra.end());
        }
        return answer;
    };
}

class CameraCloses : public ::testing::TestWithParam<bool> {};

// In the text the waiting frame's line says so in words; in JSON its end
// is cut off by the close. Either way a warning says the pan may still run.
TEST_P(CameraCloses, TheCloseIsNamedAndTheWaitingFrameCutOffByIt) {
    const bool json = GetParam();
    const testsupport::FakeCamera camera(scripted(true, {}));
    std::vector<std::string> argv = {tool, "--port", camera.port()};
    if (json) {
        argv.push_back("--json");
    }
    argv.push_back(testsupport::writeTempFile("close.ptz", "move 3000 0 0\nwait 2s\n"));
    const testsupport::ChildResult r = testsupport::runChild(argv, "", 20000);
    EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
    EXPECT_NE(r.err.find("connection closed by the camera"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not connected"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ptzhost: warning: the line was lost while camera 1's pan/tilt drive ran: its stop may not "
                         "have reached it, and the camera may still be moving"),
              std::string::npos)
        << r.err;
    if (!json) {
        EXPECT_NE(r.out.find("no ACK, cut off by the close of the connection"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("no ACK within"), std::string::npos) << r.out;
        return;
    }
    std::size_t cut = 0;
    for (const testsupport::Json &u : testsupport::events(r.out, "frame_end")) {
        if (u.value("fate", "") == "cut off") {
            ++cut;
            EXPECT_EQ(u.value("wait_ended", ""), "close") << r.out;
        }
    }
    EXPECT_GT(cut, 0u) << r.out;
    EXPECT_FALSE(testsupport::findEvent(r.out, "frame_end", {{"missing", "ack"}, {"wait_ended", "close"}}).is_null())
        << r.out;
    EXPECT_FALSE(testsupport::findEvent(r.out, "warning", {{"kind", "line_lost"}}).is_null()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraCloses, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Json" : "Text"; });

} // namespace

namespace {

// Twenty completions for a socket no frame holds: one warning, and the end
// line and the JSON end event count them.
TEST(UnaskedReplies, AreCountedWithOneWarning) {
    testsupport::CameraBytes extra;
    for (int i = 0; i < 20; ++i) {
        extra.insert(extra.end(), {0x90, 0x52, 0xFF});
    }
    for (const bool json : {false, true}) {
        const testsupport::FakeCamera camera(scripted(false, extra));
        std::vector<std::string> argv = {tool, "--fast", "--port", camera.port(),
                                         testsupport::writeTempFile("extra.ptz", "move 3000 0 0\nwait 1s\n")};
        if (json) {
            argv.insert(argv.begin() + 1, "--json");
        }
        const testsupport::ChildResult r = testsupport::runChild(argv, "", 20000);
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        const std::string warning = "ptzhost: warning: the camera sends more than was asked (90 52 FF";
        const std::size_t at = r.err.find(warning);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("warning", at + warning.size()), std::string::npos) << r.err;
        if (json) {
            EXPECT_FALSE(
                testsupport::findEvent(r.out, "end", {{"unanswered", 0}, {"unmatched", 20}}).is_null())
                << r.out;
        } else {
            EXPECT_NE(r.out.find("0 unanswered, 20 replies that answered no frame;"), std::string::npos) << r.out;
        }
    }
}

} // namespace
