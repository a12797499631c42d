// ptzhost --cameras N on the simulated chain: every tick drives every
// camera, each reply goes to the camera of its address, every line and
// event names its camera, the way out stops them all, and one camera
// prints what it always did.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "output_lines.h"
#include "support/child_process.h"

namespace {

using ptzhosttest::contains;
using ptzhosttest::lines;
using testsupport::ChildResult;
using testsupport::runChild;
using testsupport::writeTempFile;

const std::string tool = PTZHOST_PATH;

// Camera 1 pans, camera 2 tilts, camera 3 is only asked; the send names
// camera 1 in its header while camera 3 is chosen.
const char *const chainScript = "move 3000 0 0\n"
                                "camera 2\n"
                                "move 0 2000 0\n"
                                "wait 1s\n"
                                "stop\n"
                                "camera 3\n"
                                "inquire zoom-position\n"
                                "send 81 09 04 47 FF\n"
                                "camera 1\n"
                                "stop\n";

ChildResult runChain(std::vector<std::string> extra) {
    std::vector<std::string> argv = {tool, "--fast", "--cameras", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(writeTempFile("chain.ptz", chainScript));
    return runChild(argv);
}

// The state block of one camera: from its heading to the next one.
std::string stateOf(const std::string &out, int camera) {
    const std::string heading = "simulated camera " + std::to_string(camera) + ", final state:";
    const std::size_t at = out.find(heading);
    if (at == std::string::npos) {
        return {};
    }
    return out.substr(at, out.find("simulated camera ", at + heading.size()) - at);
}

TEST(SeveralCameras, EveryTickDrivesEachCameraAndEachReplyComesFromItsOwn) {
    const ChildResult r = runChain({});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_TRUE(contains(r.out, ", 3 simulated cameras, virtual clock, tick 200 ms, parameters "
                                "<parameter name='address'>0</parameter> (camera 1), "
                                "<parameter name='address'>1</parameter> (camera 2), "
                                "<parameter name='address'>2</parameter> (camera 3)\n"))
        << r.out;
    // Every frame line names a camera whose address is in the frame's
    // header and in the header of each reply shown with it.
    int frames[4] = {0, 0, 0, 0};
    for (const std::string &line : lines(r.out)) {
        const std::size_t at = line.find("] camera ");
        if (at == std::string::npos || line.find(" tick ", at) != at + 10) {
            continue;
        }
        const int camera = line[at + 9] - '0';
        ASSERT_TRUE(camera >= 1 && camera <= 3) << line;
        ++frames[camera];
        const std::size_t bytes = line.find_first_not_of(' ', line.find(' ', at + 16));
        EXPECT_EQ(line.substr(bytes, 2), std::string("8").append(std::to_string(camera))) << line;
        const char replyHeader[] = {static_cast<char>("9ABCDEF"[camera - 1]), '0', '\0'};
        for (std::size_t reply = line.find("<- "); reply != std::string::npos; reply = line.find("; ", reply + 1)) {
            const std::size_t header = line.find_first_not_of("<-; ", reply);
            if (line.compare(header, 4, "from") != 0) {
                EXPECT_EQ(line.substr(header, 2), replyHeader) << line;
            }
        }
    }
    // Camera 1: focus auto, pan, inquiry, stop, focus manual; camera 2 the
    // same without the inquiry; camera 3 its inquiry alone.
    EXPECT_EQ(frames[1], 5) << r.out;
    EXPECT_EQ(frames[2], 4) << r.out;
    EXPECT_EQ(frames[3], 1) << r.out;
    EXPECT_TRUE(contains(r.out, "] camera 2 line 3    move 0 2000 0            => kovax_movePtz(0, 2000, 0) = 0"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "] camera 3 tick 5    83 09 04 47 FF              zoom position inquiry  <- "
                                "B0 50 00 00 00 00 FF completion with 4 data bytes: zoom position 0000; "
                                "from line 7: inquire zoom-position"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "] camera 1 tick 5    81 09 04 47 FF              zoom position inquiry  <- "
                                "90 50 00 00 00 00 FF"))
        << r.out;
    EXPECT_TRUE(contains(r.out, " end: 57 ticks, 10 frames sent, 10 completed, 0 errors, 0 unanswered; "
                                "3 instances released; reason: script done\n"))
        << r.out;
    // Each camera of the chain did what its own lines asked.
    EXPECT_TRUE(contains(stateOf(r.out, 1), "pan (degrees)    33.20")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 1), "tilt (degrees)   0.00")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 2), "pan (degrees)    0.00")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 2), "tilt (degrees)   24.00")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 3), "address          3")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 3), "inquiries        1")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 3), "focus mode       auto")) << r.out;
}

TEST(SeveralCameras, EveryJsonEventNamesItsCameraAndTheEndGivesEachOnesShare) {
    const ChildResult r = runChain({"--json"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    int named = 0;
    for (const std::string &line : lines(r.out)) {
        for (const char *event : {"call", "frame", "reply", "unanswered", "camera_state"}) {
            if (line.rfind(std::string("{\"event\":\"") + event + "\",", 0) == 0) {
                EXPECT_EQ(line.find(",\"camera\":"), line.find(',')) << "camera right after the event: " << line;
                ++named;
            }
        }
    }
    EXPECT_GE(named, 16) << r.out;
    EXPECT_TRUE(contains(r.out, "\"interval_ms\":200,\"cameras\":3,\"parameters\":["
                                "\"<parameter name='address'>0</parameter>\","
                                "\"<parameter name='address'>1</parameter>\","
                                "\"<parameter name='address'>2</parameter>\"]}"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "{\"event\":\"call\",\"camera\":2,\"time_ms\":0,\"line\":3,"
                                "\"command\":\"move 0 2000 0\""))
        << r.out;
    EXPECT_TRUE(contains(r.out, "{\"event\":\"frame\",\"camera\":3,\"time_ms\":1000,\"tick\":5,"
                                "\"bytes\":\"83 09 04 47 FF\""))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"frames\":10,\"completed\":10,\"errors\":0,\"unanswered\":0,\"cameras\":["
                                "{\"camera\":1,\"frames\":5,\"completed\":5,\"errors\":0,\"unanswered\":0},"
                                "{\"camera\":2,\"frames\":4,\"completed\":4,\"errors\":0,\"unanswered\":0},"
                                "{\"camera\":3,\"frames\":1,\"completed\":1,\"errors\":0,\"unanswered\":0}],\"reason\":\"script done\"}"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "{\"event\":\"camera_state\",\"camera\":2,\"address\":2,\"pan_degrees\":0.00,"
                                "\"tilt_degrees\":24.00"))
        << r.out;
}

// --cameras 1 is the run without it, byte for byte: nothing names a camera.
TEST(SeveralCameras, OneCameraPrintsWhatItAlwaysDid) {
    const std::string script = writeTempFile("one.ptz", "move 3000 0 0\nwait 2t\ncamera 1\nstop\ninquire zoom-position\n");
    for (const char *format : {"--fast", "--json"}) {
        const ChildResult plain = runChild({tool, "--fast", format, script});
        const ChildResult one = runChild({tool, "--fast", format, "--cameras", "1", script});
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(one.out, plain.out);
        EXPECT_FALSE(contains(plain.out, "camera 1")) << plain.out;
        EXPECT_FALSE(contains(plain.out, "\"camera\":1")) << plain.out;
        EXPECT_FALSE(contains(plain.out, "\"cameras\"")) << plain.out;
    }
}

// Each camera counts down to manual focus from its own last movement, and
// the run goes on until the last of them is done; camera 1, left moving, is
// stopped first, as soon as the last line is done, which starts its
// countdown again.
TEST(SeveralCameras, EachCameraKeepsItsOwnFocusCountdown) {
    const ChildResult r = runChild({tool, "--fast", "--cameras", "2",
                                    writeTempFile("countdown.ptz", "move 1000 0 0\nwait 5s\ncamera 2\n"
                                                                   "move 1000 0 0\nwait 1t\nstop\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_TRUE(contains(r.out, "[     5.200] camera 1 host      stop")) << r.out;
    EXPECT_TRUE(contains(r.out, "[    15.400] camera 1 tick 77   81 01 04 38 03 FF           focus mode: manual"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "[    15.400] camera 2 tick 77   82 01 04 38 03 FF           focus mode: manual"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "[    15.600] end: 78 ticks, 7 frames sent")) << r.out;
}

// One camera's error reply fails the run, and the end says whose it was.
TEST(SeveralCameras, AnErrorOfAnyCameraFailsTheRun) {
    const ChildResult r = runChild({tool, "--fast", "--json", "--cameras", "2",
                                    writeTempFile("refused.ptz", "move 1000 0 0\ncamera 2\nsend 82 01 99 FF\n"
                                                                 "camera 1\nstop\n")});
    EXPECT_EQ(r.exitCode, 3) << r.err << r.out;
    EXPECT_TRUE(contains(r.out, "{\"event\":\"frame\",\"camera\":2,\"time_ms\":0,\"tick\":0,\"bytes\":\"82 01 99 FF\","
                                "\"meaning\":\"not accepted: unknown command\",\"replies\":[{\"bytes\":\"A0 60 02 FF\","))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"errors\":1,\"unanswered\":0,\"cameras\":["
                                "{\"camera\":1,\"frames\":3,\"completed\":3,\"errors\":0,\"unanswered\":0},"
                                "{\"camera\":2,\"frames\":1,\"completed\":0,\"errors\":1,\"unanswered\":0}],\"reason\":\"script done\"}"))
        << r.out;
}

TEST(SeveralCameras, AddressOrParamsWithSeveralIsAUsageError) {
    const std::string script = writeTempFile("usage.ptz", "stop\n");
    for (const std::vector<std::string> &extra :
         {std::vector<std::string>{"--address", "2"}, std::vector<std::string>{"--params", "x"}}) {
        std::vector<std::string> argv = {tool, "--fast", "--cameras", "2"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(script);
        const ChildResult r = runChild(argv);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "cannot be used with '--cameras' above 1")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// A stop request while two cameras move and one focuses: each gets its
// stop frames on the way out, and the run ends soon after with 128 + N.
TEST(SeveralCameras, ASignalStopsEveryCamera) {
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({tool, "--cameras", "2",
                             writeTempFile("both.ptz", "move 3000 0 0\ncamera 2\nmove 0 -2000 0\nfocus 500\n"
                                                       "wait 30s\n")}));
    ASSERT_TRUE(child.waitForLine("camera 2 tick 2 ", 5000)) << child.output();
    const auto signalled = std::chrono::steady_clock::now();
    child.signal(SIGTERM);
    const ChildResult r = child.finish(5000);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    EXPECT_TRUE(contains(r.out, "camera 1 host      stop                     => kovax_movePtz(0, 0, 0) = 0")) << r.out;
    EXPECT_TRUE(contains(r.out, "camera 2 host      stop                     => kovax_movePtz(0, 0, 0) = 0")) << r.out;
    EXPECT_TRUE(contains(r.out, "camera 2 host      focus 0                  => kovax_execute(19, 0) = 0")) << r.out;
    EXPECT_FALSE(contains(r.out, "camera 1 host      focus 0")) << "camera 1 drove no focus\n" << r.out;
    for (int camera : {1, 2}) {
        const std::string state = stateOf(r.out, camera);
        EXPECT_TRUE(contains(state, "pan/tilt         pan stop speed")) << r.out;
        EXPECT_TRUE(contains(state, "tilt stop speed")) << r.out;
        EXPECT_TRUE(contains(state, "focus drive      stop")) << r.out;
    }
    EXPECT_TRUE(contains(stateOf(r.out, 1), "pan/tilt         pan stop speed 28, tilt stop speed 28")) << r.out;
    EXPECT_TRUE(contains(stateOf(r.out, 2), "pan/tilt         pan stop speed 28, tilt stop speed 28")) << r.out;
}

} // namespace
