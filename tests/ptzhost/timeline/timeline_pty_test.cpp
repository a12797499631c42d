// ptzhost --timeline on pseudo-terminals: on a real line, where the test
// plays a camera that completes, refuses or ignores frames, each frame's
// mark carries its outcome; and in interactive mode, where the keys' calls
// are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/fake_camera.h"
#include "support/pty_keys.h"
#include "support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PtyPair;


// Returns one value per frame group, in document order, so lists for two attributes pair up by
// position. The search for the attribute starts at the group's opening tag but is not bounded by
// its end, so ask only for attributes that each frame group carries.
std::vector<std::string> attributeValues(const std::string &svg, const std::string &attribute) {
    std::vector<std::string> values;
    const std::string key = attribute + "=\"";
    for (std::size_t at = svg.find("<g class=\"frame\""); at != std::string::npos;
         at = svg.find("<g class=\"frame\"", at + 1)) {
        const std::size_t from = svg.find(key, at) + key.size();
        values.push_back(svg.substr(from, svg.find('"', from) - from));
    }
    return values;
}

// Answers the frames as they come: the first with ACK and completion, the
// second with a syntax error, the third not at all; until the child exits.
void playCamera(const PtyPair &pty, testsupport::ChildProcess &child) {
    testsupport::answerOnLine(
        pty.master(),
        [](const testsupport::CameraBytes &, std::size_t index) {
            if (index == 1) {
                return testsupport::completeOnSocket1();
            }
            return testsupport::CameraAnswer{index == 2 ? testsupport::CameraBytes{0x90, 0x60, 0x02, 0xFF}
                                                        : testsupport::CameraBytes{},
                                             false};
        },
        [&child] { return child.exited(); });
}

TEST(TimelineOnALine, EachFrameCarriesTheCamerasAnswer) {
    PtyPair pty;
    ASSERT_FALSE(pty.slaveName().empty());
    const std::string svgPath = testsupport::writeTempFile("line.svg", "");
    // Focus mode (completed), preset store (refused), preset recall
    // (unanswered, after a short reply timeout).
    const std::string script =
        testsupport::writeTempFile("line.ptz", "focus auto\nwait 1t\npreset store 1\nwait 1t\npreset recall 1\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--port", pty.slaveName(), "--fast", "--reply-timeout", "300", "--timeline",
                             svgPath, script}));
    playCamera(pty, child);
    const testsupport::ChildResult result = child.finish(10000);
    ASSERT_FALSE(result.timedOut);
    const std::string svg = testsupport::readFile(svgPath);
    EXPECT_EQ(attributeValues(svg, "data-kind"),
              (std::vector<std::string>{"focus-mode", "preset-store", "preset-recall"}));
    EXPECT_EQ(attributeValues(svg, "data-outcome"),
              (std::vector<std::string>{"completed", "error", "unanswered"}));
    EXPECT_NE(svg.find("store 1: syntax error"), std::string::npos);
    EXPECT_NE(svg.find("camera on " + pty.slaveName()), std::string::npos);
}

TEST(TimelineInteractive, DrawsTheKeysCalls) {
    PtyPair pty;
    ASSERT_FALSE(pty.slaveName().empty());
    const std::string svgPath = testsupport::writeTempFile("keys.svg", "");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startOnTerminal({PTZHOST_PATH, "--interactive", "--timeline", svgPath}, pty.slaveName()));
    // Once the screen is up: right arrow, then Ctrl-C, which stops and quits.
    const testsupport::TypedScreen typed = testsupport::typeKeys(pty, child, "\x1b[C\x03");
    ASSERT_TRUE(typed.typed) << typed.screen;
    const testsupport::ChildResult result = child.finish(5000);
    ASSERT_FALSE(result.timedOut);
    const std::string svg = testsupport::readFile(svgPath);
    // Each key's call named as its script line says it.
    EXPECT_NE(svg.find("<title>key: move 4000 0 0 at "), std::string::npos) << "the arrow's call, speed 4 of 8";
    EXPECT_NE(svg.find("<title>key: stop at "), std::string::npos) << "Ctrl-C's stop";
    const std::vector<std::string> kinds = attributeValues(svg, "data-kind");
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "pan-tilt"), kinds.end());
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

} // namespace
