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
    EXPECT_EQ(count(svg, "<title>host: stop at"), 1u) << "named as its record names it";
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

namespace {

// The end line's outcome counts: "18 frames sent, ..., 0 unanswered" up to
// the first ';' (the unmatched replies are not frames).
std::string endCounts(const std::string &out) {
    const std::size_t at = out.find(" end: ");
    if (at == std::string::npos) {
        return "(no end line)";
    }
    const std::size_t from = out.find(" ticks, ", at) + 8;
    std::string counts = out.substr(from, out.find(';', from) - from);
    if (const std::size_t unmatched = counts.find(" replies that answered no frame"); unmatched != std::string::npos) {
        counts.erase(counts.rfind(", ", unmatched));
    }
    return counts;
}

struct CountedRun {
    const char *name;
    const char *script;
    std::vector<std::string> options;
};

// The picture's title counts the frames by outcome as the end line does,
// whatever the run: two frames on one tick, several cameras, broadcasts,
// an error reply, cancels.
TEST(TimelineOption, TheTitlesCountsAreTheEndLines) {
    const CountedRun runs[] = {
        {"tour", "move 3000 0 0\nwait 2t\nstop\npreset store 2\npreset recall 2\nfocus -200\niris 1\nwait 1t\nfocus 0\n",
         {}},
        {"recall and inquiry on one tick", "preset recall 2\ninquire zoom-position\nwait 4t\n", {}},
        {"two cameras", "move 1000 0 0\ncamera 2\nmove 0 1000 0\nwait 3t\nstop\ncamera 1\nstop\n",
         {"--cameras", "2"}},
        {"broadcasts and an error", "send 88 30 01 FF\nsend 81 01 99 FF\nsend 88 01 00 01 FF\nwait 2t\n", {}},
        {"a cancel", "preset recall 2\nwait 1t\nsend 81 22 FF\nwait 2t\n", {}},
    };
    for (const CountedRun &run : runs) {
        const std::string svgPath = writeTempFile("counted.svg", "");
        std::vector<std::string> argv = {tool, "--fast", "--timeline", svgPath};
        argv.insert(argv.end(), run.options.begin(), run.options.end());
        argv.push_back(writeTempFile("counted.ptz", run.script));
        const ChildResult r = runChild(argv);
        const std::string svg = readFile(svgPath);
        const std::string counts = endCounts(r.out);
        EXPECT_NE(svg.find("refused  \xC2\xB7  " + counts + "  \xC2\xB7  "), std::string::npos)
            << run.name << ": the end line says " << counts << "\n" << r.out;
    }
}

} // namespace
