// ptzhost --timeline as a user runs it: the picture is written at the end of
// the run, with or without --json, and a file that cannot be written stops
// the run before anything is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using testsupport::ChildResult;
using testsupport::readFile;
using testsupport::runChild;
using testsupport::writeTempFile;

const std::string tool = PTZHOST_PATH;

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Two focus speeds between two ticks: one frame, the first call replaced.
const char *const coalescing = "focus 200\nfocus 500\nwait 1t\nfocus 0\nexec 105 0\n";

TEST(TimelineOption, WritesThePictureWithOrWithoutJson) {
    for (const bool json : {false, true}) {
        const std::string svgPath = writeTempFile(json ? "json.svg" : "text.svg", "");
        std::vector<std::string> argv = {tool, "--fast", "--timeline", svgPath};
        if (json) {
            argv.push_back("--json");
        }
        argv.push_back(writeTempFile("coalescing.ptz", coalescing));
        const ChildResult r = runChild(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (json) {
            EXPECT_EQ(r.out.rfind("{\"event\":\"start\"", 0), 0u) << "stdout stays JSON Lines";
        }
        const std::string svg = readFile(svgPath);
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << svg.substr(0, 80);
        EXPECT_EQ(count(svg, "<g class=\"call\""), 4u);
        // focus near, focus stop, the manual focus at the end of the countdown
        EXPECT_EQ(count(svg, "<g class=\"frame\""), 3u);
        EXPECT_EQ(count(svg, "class=\"link replaced\" data-call=\"0\" data-frame=\"0\""), 1u);
        EXPECT_EQ(count(svg, "class=\"link replaced\""), 1u);
        EXPECT_EQ(count(svg, "class=\"countdown\""), 1u);
        EXPECT_EQ(count(svg, "</svg>"), 1u);
    }
}

// The simulated camera's motion is drawn, and sampling it does not keep the
// camera from taking the address of the first frame (here 3).
TEST(TimelineOption, DrawsTheSimulatedCamerasMotionAtAnyAddress) {
    const std::string svgPath = writeTempFile("motion.svg", "");
    const ChildResult r = runChild({tool, "--fast", "--address", "2", "--timeline", svgPath,
                                    writeTempFile("pan.ptz", "move 3000 0 40\nwait 1s\nstop\n")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string svg = readFile(svgPath);
    EXPECT_EQ(count(svg, "<polyline class=\"motion\""), 3u);
    EXPECT_EQ(count(svg, "data-outcome=\"unanswered\""), 0u);
    EXPECT_EQ(count(svg, "data-outcome=\"completed\""), count(svg, "<g class=\"frame\""));
}

// The values of one attribute, in the order the picture has them.
std::vector<long long> attributeValues(const std::string &svg, const std::string &before, const std::string &name) {
    std::vector<long long> values;
    for (std::size_t at = svg.find(before); at != std::string::npos; at = svg.find(before, at + 1)) {
        const std::size_t v = svg.find(name + "=\"", at);
        values.push_back(std::stoll(svg.substr(v + name.size() + 2)));
    }
    return values;
}

// A script that ends while the camera pans: the pan runs until the host's
// stop, and no break squeezes any of it; the pause after a stop is one.
TEST(TimelineOption, NeverSqueezesAPanIntoABreak) {
    const std::string svgPath = writeTempFile("panning.svg", "");
    ChildResult r = runChild({tool, "--fast", "--timeline", svgPath, writeTempFile("panning.ptz", "move 3000 0 0\nwait 1s\n")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string svg = readFile(svgPath);
    std::vector<long long> frameMs; // of the pan/tilt frames
    for (std::size_t at = svg.find("<g class=\"frame\""); at != std::string::npos;
         at = svg.find("<g class=\"frame\"", at + 1)) {
        const std::size_t end = svg.find('>', at);
        if (svg.substr(at, end - at).find("data-kind=\"pan-tilt\"") != std::string::npos) {
            frameMs.push_back(std::stoll(svg.substr(svg.find("data-ms=\"", at) + 9)));
        }
    }
    ASSERT_EQ(frameMs.size(), 2u) << "the pan and the host's stop";
    for (const long long from : attributeValues(svg, "<g class=\"idle\"", "data-from-ms")) {
        EXPECT_GE(from, frameMs.back()) << "a break starts before the pan's stop at " << frameMs.back();
    }

    r = runChild({tool, "--fast", "--timeline", svgPath, writeTempFile("stopped.ptz", "move 3000 0 0\nwait 1s\nstop\n")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    svg = readFile(svgPath);
    EXPECT_EQ(count(svg, "<g class=\"idle\""), 1u) << "the countdown after the stop";
}

// With --cameras, each camera's countdown is a band of its own.
TEST(TimelineOption, DrawsACountdownPerCamera) {
    const std::string svgPath = writeTempFile("cameras.svg", "");
    const ChildResult r =
        runChild({tool, "--fast", "--cameras", "2", "--timeline", svgPath,
                  writeTempFile("two.ptz", "move 3000 0 0\nstop\nwait 1s\ncamera 2\nmove -3000 0 0\nstop\n")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string svg = readFile(svgPath);
    EXPECT_EQ(count(svg, "class=\"countdown\""), 2u);
    EXPECT_EQ(count(svg, "data-camera=\"1\""), 1u);
    EXPECT_EQ(count(svg, "data-camera=\"2\""), 1u);
}

// SIGTERM in the middle of a real-time run: the host stops the camera, and
// the picture, written on the way out, shows that stop call and the
// countdown cut short.
TEST(TimelineOption, IsWrittenWhenASignalStopsTheRun) {
    const std::string svgPath = writeTempFile("signal.svg", "");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({tool, "--timeline", svgPath, writeTempFile("long.ptz", "move 3000 0 0\nwait 30s\n")}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    child.signal(SIGTERM);
    const ChildResult r = child.finish(10000);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    const std::string svg = readFile(svgPath);
    EXPECT_EQ(count(svg, "<g class=\"call\""), 2u) << "the script's move and the host's stop";
    EXPECT_EQ(count(svg, "<title>host: move 0 0 0"), 1u);
    EXPECT_NE(svg.find("cut short by the end"), std::string::npos);
    EXPECT_EQ(count(svg, "</svg>"), 1u);
}

TEST(TimelineOption, AFileThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    const ChildResult r = runChild({tool, "--fast", "--timeline", "/nonexistent/dir/t.svg",
                                    writeTempFile("c.ptz", coalescing)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("cannot write timeline '/nonexistent/dir/t.svg'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(TimelineOption, TakesAFileAndIsNotForList) {
    const ChildResult probe = runChild({tool, "--probe", "--timeline", "x.svg"});
    EXPECT_EQ(probe.exitCode, 2);
    EXPECT_NE(probe.err.find("'--probe' and '--timeline' cannot be used together"), std::string::npos) << probe.err;
    const ChildResult list = runChild({tool, "--list", "--timeline", "x.svg"});
    EXPECT_EQ(list.exitCode, 2);
    EXPECT_NE(list.err.find("'--list' and '--timeline' cannot be used together"), std::string::npos) << list.err;
    const ChildResult empty = runChild({tool, "--fast", "--timeline=", writeTempFile("c.ptz", coalescing)});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_NE(empty.err.find("'--timeline' needs a non-empty argument"), std::string::npos) << empty.err;
}

} // namespace
