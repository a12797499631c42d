// ptzhost --cameras N on the simulated chain: every tick drives every
// camera, each reply goes to the camera of its address, every line and
// event names its camera, the way out stops them all, and one camera
// prints what it always did.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output_lines.h"
#include "support/child_process.h"
#include "support/json_lines.h"
#include "ptzhost_tool.h"

namespace {

using ptzhosttest::contains;
using ptzhosttest::lines;
using testsupport::ChildResult;
using testsupport::events;
using testsupport::findEvent;
using testsupport::Json;
using testsupport::runChild;
using testsupport::writeTempFile;

using ptzhosttest::tool;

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

// Runs chainScript on three cameras and waits for the exit. The extra options go behind the fixed
// ones and the script path goes last, so a test adds only what it varies. --fast is part of every
// such run, which gives it the virtual clock that the exact times and tick numbers below depend
// on.
ChildResult runChain(std::vector<std::string> extra) {
    std::vector<std::string> argv = {tool, "--fast", "--cameras", "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(writeTempFile("chain.ptz", chainScript));
    return runChild(argv);
}

// The final state of one camera in the --json lines; null when there is none.
Json stateOf(const std::string &out, int camera) {
    // Matches on the camera number, so a state reported under the wrong number is not found, or
    // shows another camera's values.
    return findEvent(out, "camera_state", {{"camera", camera}});
}

// Runs the chain twice: as text for the opening line, then as JSON for the frames. The generic
// loop checks addressing on every frame, and the later lookups check single frames, the totals and
// where each camera ended up.
TEST(SeveralCameras, EveryTickDrivesEachCameraAndEachReplyComesFromItsOwn) {
    const ChildResult text = runChain({});
    ASSERT_FALSE(text.timedOut);
    EXPECT_EQ(text.exitCode, 0) << text.err << text.out;
    // The address parameter counts from 0 and the cameras from 1, so address 2 belongs to camera
    // 3.
    EXPECT_TRUE(contains(text.out, ", 3 simulated cameras, virtual clock, tick 200 ms, parameters "
                                "<parameter name='address'>0</parameter> (camera 1), "
                                "<parameter name='address'>1</parameter> (camera 2), "
                                "<parameter name='address'>2</parameter> (camera 3)\n"))
        << text.out;
    const ChildResult r = runChain({"--json"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    // Every frame names a camera whose address is in the frame's header and
    // in the header of each of its replies.
    int frames[4] = {0, 0, 0, 0};
    // Counts the frames of each camera and checks both directions of addressing on the way; the
    // counts are compared after the loop.
    for (const Json &frame : events(r.out, "frame")) {
        // A frame without a camera field reads as 0, which the next check refuses.
        const int camera = frame.value("camera", 0);
        // This has to be fatal: the number indexes both frames and the header digits below, and
        // only 1 to 3 is in range for the count.
        ASSERT_TRUE(camera >= 1 && camera <= 3) << frame;
        ++frames[camera];
        // A command header is 8 followed by the camera's address, so camera 2 must be sent frames
        // starting with 82.
        EXPECT_EQ(frame.value("bytes", "").substr(0, 2), std::string("8").append(std::to_string(camera))) << frame;
        // A reply header carries the sender's address plus 8 in its high digit: camera 1 answers
        // with 90, camera 2 with A0, camera 3 with B0. The closing zero makes the array a C
        // string, which the comparison with std::string needs.
        const char replyHeader[] = {static_cast<char>("9ABCDEF"[camera - 1]), '0', '\0'};
        for (const Json &reply : frame.value("replies", Json::array())) {
            EXPECT_EQ(reply.value("bytes", "").substr(0, 2), replyHeader) << frame;
        }
    }
    // Camera 1: focus auto, pan, inquiry, stop, focus manual; camera 2 the
    // same without the inquiry; camera 3 its inquiry alone.
    EXPECT_EQ(frames[1], 5) << r.out;
    EXPECT_EQ(frames[2], 4) << r.out;
    EXPECT_EQ(frames[3], 1) << r.out;
    // The line number counts the camera lines too: the tilt is the third line of the script, after
    // the pan and "camera 2".
    EXPECT_FALSE(findEvent(r.out, "call",
                           {{"camera", 2}, {"line", 3}, {"command", "move 0 2000 0"}, {"function", "kovax_movePtz"},
                            {"args", {0, 2000, 0}}, {"result", 0}})
                     .is_null())
        << r.out;
    // The wait of 1 s is five ticks of 200 ms, so the inquiry leaves on tick 5. The header 83
    // comes from the chosen camera, as the script line itself holds no address.
    const Json inquiry = findEvent(r.out, "frame",
                                   {{"camera", 3}, {"tick", 5}, {"bytes", "83 09 04 47 FF"},
                                    {"meaning", "zoom position inquiry"}, {"note", "from line 7: inquire zoom-position"}});
    // The checks below open the frame with at(), so a frame that was not found has to end the test
    // here.
    ASSERT_FALSE(inquiry.is_null()) << r.out;
    ASSERT_EQ(inquiry.at("replies").size(), 1u) << inquiry;
    // B0 is camera 3 answering, 50 marks a completion, the four zero bytes are the zoom position
    // and FF ends the message.
    EXPECT_EQ(inquiry.at("replies").at(0).value("bytes", ""), "B0 50 00 00 00 00 FF") << inquiry;
    EXPECT_EQ(inquiry.at("replies").at(0).value("meaning", ""), "completion with 4 data bytes: zoom position 0000")
        << inquiry;
    // Camera 3 is still chosen when this raw message is sent, yet the frame must be listed under
    // camera 1, because its header is 81. It shares tick 5 with camera 3's own inquiry: each
    // camera has its own frame in a tick.
    const Json sent = findEvent(r.out, "frame",
                                {{"camera", 1}, {"tick", 5}, {"bytes", "81 09 04 47 FF"}, {"meaning", "zoom position inquiry"}});
    ASSERT_FALSE(sent.is_null()) << r.out;
    EXPECT_EQ(sent.at("replies").at(0).value("bytes", ""), "90 50 00 00 00 00 FF") << sent;
    // Camera 1 stops on tick 5 and its change to manual focus follows 51 ticks later, on tick 56.
    // Ticks count from 0, which makes 57 of them. The ten frames are the 5, 4 and 1 counted above.
    EXPECT_FALSE(findEvent(r.out, "end",
                           {{"ticks", 57}, {"frames", 10}, {"completed", 10}, {"errors", 0}, {"unanswered", 0},
                            {"reason", "script done"}})
                     .is_null())
        << r.out;
    // Each camera of the chain did what its own lines asked.
    EXPECT_EQ(stateOf(r.out, 1).value("pan_degrees", -1.0), 33.20) << r.out;
    // The default of -1.0 keeps a missing field from passing as the expected 0.0. The zero itself
    // shows that camera 2's tilt did not reach camera 1.
    EXPECT_EQ(stateOf(r.out, 1).value("tilt_degrees", -1.0), 0.0) << r.out;
    EXPECT_EQ(stateOf(r.out, 2).value("pan_degrees", -1.0), 0.0) << r.out;
    EXPECT_EQ(stateOf(r.out, 2).value("tilt_degrees", -1.0), 24.00) << r.out;
    EXPECT_EQ(stateOf(r.out, 3).value("address", 0), 3) << r.out;
    // One inquiry, not two: the raw message sent while camera 3 was chosen counts for camera 1.
    EXPECT_EQ(stateOf(r.out, 3).value("inquiries", -1), 1) << r.out;
    // Camera 3 never moved, so no countdown to manual focus ever started for it.
    EXPECT_EQ(stateOf(r.out, 3).value("focus_mode", ""), "auto") << r.out;
}

// Compares the raw text of the lines instead of parsed values, because the order of the keys and
// the number of decimals are part of what is checked here, and parsing would hide both.
TEST(SeveralCameras, EveryJsonEventNamesItsCameraAndTheEndGivesEachOnesShare) {
    const ChildResult r = runChain({"--json"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    int named = 0;
    for (const std::string &line : lines(r.out)) {
        for (const char *event : {"call", "frame", "reply", "unanswered", "camera_state"}) {
            // rfind with position 0 can only match at the start of the line, so this picks lines
            // by their event name and ignores the same words further in.
            if (line.rfind(std::string("{\"event\":\"") + event + "\",", 0) == 0) {
                // The first comma of the line must be the one that opens the camera field. If the
                // field is absent, the left side is npos and the check fails as well.
                EXPECT_EQ(line.find(",\"camera\":"), line.find(',')) << "camera right after the event: " << line;
                ++named;
            }
        }
    }
    // Keeps the loop from passing because it matched nothing. Ten frames and three camera states
    // make 13, so at least three further events, such as calls, must have been seen too.
    EXPECT_GE(named, 16) << r.out;
    EXPECT_TRUE(contains(r.out, "\"interval_ms\":200,\"cameras\":3,\"parameters\":["
                                "\"<parameter name='address'>0</parameter>\","
                                "\"<parameter name='address'>1</parameter>\","
                                "\"<parameter name='address'>2</parameter>\"]}"))
        << r.out;
    // Choosing another camera takes no time: the move for camera 2 is still made at 0 ms, as the
    // first wait comes after it.
    EXPECT_TRUE(contains(r.out, "{\"event\":\"call\",\"camera\":2,\"time_ms\":0,\"line\":3,"
                                "\"command\":\"move 0 2000 0\""))
        << r.out;
    EXPECT_TRUE(contains(r.out, "{\"event\":\"frame\",\"camera\":3,\"time_ms\":1000,\"tick\":5,"
                                "\"bytes\":\"83 09 04 47 FF\""))
        << r.out;
    // The totals stand before the shares, and the shares must add up to them: 5 + 4 + 1 = 10
    // frames, all completed.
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
    // The script holds a "camera 1" line on purpose: choosing the only camera must be accepted
    // without the option as well.
    const std::string script = writeTempFile("one.ptz", "move 3000 0 0\nwait 2t\ncamera 1\nstop\ninquire zoom-position\n");
    // The first pass merely repeats --fast and so compares the text output; the second compares
    // the JSON lines.
    for (const char *format : {"--fast", "--json"}) {
        const ChildResult plain = runChild({tool, "--fast", format, script});
        const ChildResult one = runChild({tool, "--fast", format, "--cameras", "1", script});
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(one.out, plain.out);
        // Only the plain output is searched, since the line above already requires the other one
        // to be equal to it.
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
    const ChildResult r = runChild({tool, "--fast", "--json", "--cameras", "2",
                                    writeTempFile("countdown.ptz", "move 1000 0 0\nwait 5s\ncamera 2\n"
                                                                   "move 1000 0 0\nwait 1t\nstop\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    // Camera 2 moves at 5000 ms and waits one tick, so the script ends at 5200 ms. The source
    // "host" tells this stop from one written in the script, which never stops camera 1.
    EXPECT_FALSE(
        findEvent(r.out, "call", {{"camera", 1}, {"time_ms", 5200}, {"source", "host"}, {"command", "stop"}}).is_null())
        << r.out;
    // Both cameras stop at 5200 ms, camera 2 by the script and camera 1 by the host, so both
    // countdowns of 10200 ms end at 15400 ms, which is tick 77. Only the address in the header
    // differs.
    for (const auto &[camera, bytes] : {std::pair{1, "81 01 04 38 03 FF"}, std::pair{2, "82 01 04 38 03 FF"}}) {
        EXPECT_FALSE(findEvent(r.out, "frame",
                               {{"camera", camera}, {"time_ms", 15400}, {"tick", 77}, {"bytes", bytes},
                                {"meaning", "focus mode: manual"}})
                         .is_null())
            << camera << "\n" << r.out;
    }
    // Ticks 0 to 77 make 78, and 78 times 200 ms is 15600 ms.
    EXPECT_FALSE(findEvent(r.out, "end", {{"time_ms", 15600}, {"ticks", 78}, {"frames", 7}}).is_null()) << r.out;
}

// One camera's error reply fails the run, and the end says whose it was.
TEST(SeveralCameras, AnErrorOfAnyCameraFailsTheRun) {
    const ChildResult r = runChild({tool, "--fast", "--json", "--cameras", "2",
                                    writeTempFile("refused.ptz", "move 1000 0 0\ncamera 2\nsend 82 01 99 FF\n"
                                                                 "camera 1\nstop\n")});
    // The refusal does not cut the script short: camera 1 is still stopped, and the reason stays
    // "script done". Only the exit code turns the run into a failure.
    EXPECT_EQ(r.exitCode, 3) << r.err << r.out;
    // A0 is camera 2 answering, and 60 02 is the error reply, which the meaning reports as an
    // unknown command.
    EXPECT_TRUE(contains(r.out, "{\"event\":\"frame\",\"camera\":2,\"time_ms\":0,\"tick\":0,\"bytes\":\"82 01 99 FF\","
                                "\"meaning\":\"not accepted: unknown command\",\"replies\":[{\"bytes\":\"A0 60 02 FF\","))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"errors\":1,\"unanswered\":0,\"cameras\":["
                                "{\"camera\":1,\"frames\":3,\"completed\":3,\"errors\":0,\"unanswered\":0},"
                                "{\"camera\":2,\"frames\":1,\"completed\":0,\"errors\":1,\"unanswered\":0}],\"reason\":\"script done\"}"))
        << r.out;
}

// Either option would describe a single camera, so with two of them it is refused. The message
// goes to standard error and standard output stays empty, so nothing of a run has been printed by
// then.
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
    // There is no --fast here: the run has to last in real time to be interrupted, and the wait of
    // 30 s keeps the script from ending by itself.
    ASSERT_TRUE(child.start({tool, "--json", "--cameras", "2",
                             writeTempFile("both.ptz", "move 3000 0 0\ncamera 2\nmove 0 -2000 0\nfocus 500\n"
                                                       "wait 30s\n")}));
    // Waiting for a frame ties the signal to the run's own progress, where a fixed sleep would
    // depend on the speed of the machine.
    ASSERT_TRUE(child.waitForLine("\"tick\":2,\"bytes\":\"82 ", 5000)) << child.output(); // camera 2's second tick
    const auto signalled = std::chrono::steady_clock::now();
    child.signal(SIGTERM);
    const ChildResult r = child.finish(5000);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    // Three seconds is far less than the rest of the 30 s wait and than the focus countdown of
    // about 10 s, so the way out may sit through neither.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(3));
    for (int camera : {1, 2}) {
        EXPECT_FALSE(findEvent(r.out, "call",
                               {{"camera", camera}, {"source", "host"}, {"command", "stop"},
                                {"function", "kovax_movePtz"}, {"args", {0, 0, 0}}, {"result", 0}})
                         .is_null())
            << camera << "\n" << r.out;
    }
    // Camera 2 was left with its focus driving, and stopping pan and tilt does not end that, so it
    // needs this second call.
    EXPECT_FALSE(findEvent(r.out, "call",
                           {{"camera", 2}, {"source", "host"}, {"command", "focus 0"}, {"function", "kovax_execute"},
                            {"args", {19, 0}}, {"result", 0}})
                     .is_null())
        << r.out;
    EXPECT_TRUE(findEvent(r.out, "call", {{"camera", 1}, {"source", "host"}, {"command", "focus 0"}}).is_null())
        << "camera 1 drove no focus\n" << r.out;
    for (int camera : {1, 2}) {
        const Json state = stateOf(r.out, camera);
        // Each camera moved one axis only, but the stop has zero for both, so both axes must
        // report a stop.
        EXPECT_EQ(state.value("pan_tilt", ""), "pan stop speed 28, tilt stop speed 28") << r.out;
        EXPECT_EQ(state.value("focus_drive", ""), "stop") << r.out;
    }
}

} // namespace
