// ptzhost as a user runs it: exit statuses, error messages, and what a
// script sends to the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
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
using testsupport::frameBytes;
using testsupport::Json;
using testsupport::lastEvent;
using testsupport::runChild;
using testsupport::writeTempFile;

using ptzhosttest::tool;

// Writes the script to a temporary file and runs the tool on it with --fast. The extra options go
// before the script's path, and the result holds the exit status and both output streams.
ChildResult runScript(const std::string &script, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {tool, "--fast"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(writeTempFile("script.ptz", script));
    return runChild(argv);
}

// Runs a shell command line; the tool's path replaces TOOL.
ChildResult shell(std::string command) {
    // The command must contain TOOL: without it find returns npos and replace throws. Only the
    // first TOOL is replaced. The shell is bash by name because a test below reads PIPESTATUS,
    // which a plain POSIX shell does not have.
    command.replace(command.find("TOOL"), 4, tool);
    return runChild({"/bin/bash", "-c", command});
}

// As runScript, with --json in front of the extra options, so that the output can be read back
// with events, findEvent and frameBytes.
ChildResult runJson(const std::string &script, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "--json");
    return runScript(script, std::move(extra));
}

// The replies of a frame that the camera took: its ACK and completion.
const Json completed = Json::parse(R"([{"bytes":"90 41 FF","meaning":"ACK, socket 1"},
    {"bytes":"90 51 FF","meaning":"completion, socket 1"}])");

// One faulty script line and the message expected for it, without the file name and line number
// that the test adds.
struct BadScript {
    const char *line;
    const char *expected;
    const char *cameras = "1"; // --cameras
};

class ScriptError : public testing::TestWithParam<BadScript> {};

// The faulty line is the third, after a valid move and wait. If the script were run while it was
// being read, that move would already have reached the driver. The absence of ticks and of kovax_
// calls in the output shows that the whole script is checked first.
TEST_P(ScriptError, StopsBeforeAnythingIsSent) {
    const std::string script = std::string("move 3000 0 0\nwait 2t\n") + GetParam().line + "\nstop\n";
    const std::string path = writeTempFile("bad.ptz", script);
    std::vector<std::string> argv = {tool, "--fast", path};
    if (std::string(GetParam().cameras) != "1") {
        // Inserted right after the tool's path, ahead of --fast. With one camera the option is
        // left out, so those cases also cover the tool's default.
        argv.insert(argv.begin() + 1, {"--cameras", GetParam().cameras});
    }
    const ChildResult r = runChild(argv);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, path + ":3: " + GetParam().expected + "\n");
    EXPECT_FALSE(contains(r.out, "] tick ")) << r.out;
    EXPECT_FALSE(contains(r.out, "kovax_")) << r.out;
}

// The digit count in a send error leaves out the spaces: "81 01 04 07 2 FF" has five pairs and a
// single digit, which makes 11. For camera, the message depends on --cameras: with 3 cameras the
// range is 1 to 3, and with one camera the text points to the option instead of giving a range.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, ScriptError,
    testing::Values(
        BadScript{"pan 1", "expected a command (move, stop, focus, iris, preset, exec, wait, send, inquire or camera), got 'pan'"},
        BadScript{"move 1 2", "expected 'move PAN TILT ZOOM' with three integers"},
        BadScript{"move 1 2 three", "expected an integer from -2147483648 to 2147483647 for ZOOM, got 'three'"},
        BadScript{"stop 1", "expected nothing after 'stop'"},
        BadScript{"focus near", "expected an integer SPEED, 'auto' or 'manual' after 'focus', got 'near'"},
        BadScript{"iris", "expected 'iris VALUE' with one integer"},
        BadScript{"preset recall 7", "expected a preset number from 1 to 6, got '7'"},
        BadScript{"preset goto 1", "expected 'preset recall N' or 'preset store N'"},
        BadScript{"exec 19", "expected 'exec CODE VALUE' with two integers"},
        BadScript{"wait 2h", "expected a duration such as 200ms, 2s or 15t, got '2h'"},
        BadScript{"send 81 01 04 07 2 FF", "expected an even number of hex digits after 'send', got 11"},
        BadScript{"send 81 01 04 07 ZZ FF", "expected hex digits after 'send', got 'ZZ'"},
        BadScript{"send 81 01 04 07 02", "expected a VISCA frame (header 81 to 88, at most 16 bytes, FF at the end "
                                         "only), got 81 01 04 07 02: no terminator FF at the end"},
        BadScript{"send 81 01 04 47 00 00 00 00 00 00 00 00 00 00 00 00 00 FF",
                  "expected a frame of at most 16 bytes, got 18"},
        BadScript{"inquire zoom", "expected an inquiry name (--list-inquiries names them), got 'zoom'"},
        BadScript{"camera 0", "expected a camera from 1 to 3 (--cameras 3), got '0'", "3"},
        BadScript{"camera 8", "expected a camera from 1 to 7 (--cameras 7), got '8'", "7"},
        BadScript{"camera 4", "expected a camera from 1 to 3 (--cameras 3), got '4'", "3"},
        BadScript{"camera 2", "expected camera 1 (one camera; --cameras N drives more), got '2'"}));

TEST(ScriptErrors, AreAllReportedWithTheirLines) {
    const ChildResult r = runChild({tool, "--fast", "-"}, "move\nstop\nwait\n");
    EXPECT_EQ(r.exitCode, 2);
    const std::vector<std::string> errors = lines(r.err);
    ASSERT_EQ(errors.size(), 2u) << r.err;
    // rfind with position 0 can match only at the start of the string, so comparing its result
    // with 0 is a prefix test. The tests below use the same form.
    EXPECT_EQ(errors[0].rfind("<stdin>:1: expected", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("<stdin>:3: expected", 0), 0u) << errors[1];
}

TEST(Run, SendsTheScriptsFramesInOrderAndWaitsForManualFocus) {
    // Only the move gets time to act before the next command. From stop onwards nothing waits, so
    // the presets, the focus and the iris are all still pending when the script ends.
    const ChildResult r = runJson("move 3000 0 0\nwait 2t\nstop\npreset store 2\n"
                                  "preset recall 2\nfocus -200\niris 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The frames do not follow the order of the script: the presets stand before focus and iris
    // there, yet their frames leave after them. Store still goes before recall. The first frame
    // sets automatic focus, and the last one, manual focus, ends the run.
    const std::vector<std::string> expected = {
        "81 01 04 38 02 FF",          "81 01 06 01 A6 28 02 03 FF", "81 01 06 01 28 28 03 03 FF",
        // focus -200 was left driving: the way out's focus 0 replaces it before it leaves
        "81 01 04 08 00 FF",          "81 01 04 0B 02 FF",          "81 01 04 3F 01 02 FF",
        "81 01 04 3F 02 02 FF",       "81 01 04 38 03 FF"};
    EXPECT_EQ(frameBytes(r.out), expected) << r.out;
    EXPECT_FALSE(findEvent(r.out, "frame",
                           {{"meaning", "pan/tilt drive: pan right speed A6, tilt stop speed 28"}, {"replies", completed}})
                     .is_null())
        << r.out;
    // The last camera_state event is the simulated camera's own view after the run. The fallbacks,
    // such as -1, differ from the expected values, so a missing field fails the comparison instead
    // of throwing.
    const Json state = lastEvent(r.out, "camera_state");
    EXPECT_EQ(state.value("focus_mode", ""), "manual") << r.out;
    EXPECT_EQ(state.value("presets_stored", Json()), Json::array({2})) << r.out;
    EXPECT_EQ(state.value("iris_steps", -1), 1) << r.out;
    EXPECT_EQ(state.value("frames_rejected", -1), 0) << r.out;
}

TEST(Run, PassesTheAddressAndParameterTextToTheDriver) {
    // The header byte is 81 plus the address: 4 gives 85 here, and the 2 inside the parameter text
    // below gives 83. The address element is found even though another element encloses it.
    EXPECT_EQ(frameBytes(runJson("focus auto\n", {"--address", "4"}).out),
              std::vector<std::string>{"85 01 04 38 02 FF"});
    EXPECT_EQ(frameBytes(runJson("focus auto\n", {"--params", "<p><parameter name='address'>2</parameter></p>"}).out),
              std::vector<std::string>{"83 01 04 38 02 FF"});
}

// An inquiry before the driver's first frame asks the camera the --params
// text reaches, as the driver reads it; a text with no address is named in
// a warning: the driver's default, 82, where a run without --params sends 81.
TEST(Run, AParamsTextReachesTheCameraTheDriverReadsFromIt) {
    // The inquiry comes first on purpose. The host builds that frame itself and has no driver
    // frame yet to copy the header from, so both headers agree only if the host reads the text as
    // the driver does.
    const std::string script = "inquire zoom-position\nfocus auto\n";
    const ChildResult three = runJson(script, {"--params", "<parameter name='address'>2</parameter>"});
    EXPECT_EQ(frameBytes(three.out), (std::vector<std::string>{"83 09 04 47 FF", "83 01 04 38 02 FF"}));
    EXPECT_EQ(three.exitCode, 0) << three.out;
    EXPECT_EQ(three.err, "");
    // An empty text is still a --params option. It names no address, so the driver's default of 1
    // applies and gives header 82, unlike a run without the option, which the last check shows
    // sending 81.
    const ChildResult none = runJson(script, {"--params", ""});
    EXPECT_EQ(frameBytes(none.out), (std::vector<std::string>{"82 09 04 47 FF", "82 01 04 38 02 FF"}));
    EXPECT_EQ(none.exitCode, 0) << none.out;
    EXPECT_EQ(none.err, "ptzhost: warning: --params names no address, so the driver uses its default, address 1, "
                        "which gives the frame header 82: the camera sees address 2; a run without --params passes "
                        "the capabilities' address 0 (header 81)\n");
    EXPECT_EQ(frameBytes(runJson(script).out), (std::vector<std::string>{"81 09 04 47 FF", "81 01 04 38 02 FF"}));
}

// One warning names what the camera will see; the text still goes as it stands.
TEST(Run, AParamsAddressOutsideTheChainIsWarnedOnceAndPassedOn) {
    // Address 7 gives header 88, the VISCA broadcast, one past the last camera header, 87.
    const std::string params = "<parameter name='address'>7</parameter>";
    const ChildResult r = runJson("move 3000 0 0\n", {"--params", params});
    const std::string warning = "ptzhost: warning: --params address 7 gives the frame header 88";
    // The position of the first match is kept: the second search starts one character later and
    // must find nothing, which proves a single warning. The assertion between them matters because
    // the position is also used to cut out the message below.
    const std::size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << r.err;
    // A JSON reader gets the same warning as an event of its own.
    const std::vector<Json> warnings = events(r.out, "warning");
    ASSERT_EQ(warnings.size(), 1U) << r.out;
    EXPECT_EQ(warnings[0].value("kind", ""), "params");
    // Cuts the warning out of standard error, up to the end of its line, and compares it with the
    // event's message. Both outputs must carry the same text, and only standard error has the
    // "ptzhost: warning: " prefix.
    EXPECT_EQ(r.err.substr(at, r.err.find('\n', at) - at), "ptzhost: warning: " + warnings[0].value("message", ""));
    EXPECT_EQ(lastEvent(r.out, "start").value("parameters", ""), params) << r.out;
    // The warning does not block or correct anything: the pan/tilt frame really leaves with header
    // 88.
    const std::vector<std::string> frames = frameBytes(r.out);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const std::string &bytes) { return bytes.rfind("88 01 06 01", 0) == 0; }))
        << r.out;
    // Address 6 gives 87, the highest header without a warning, so this checks the border from the
    // other side.
    const ChildResult fine = runScript("move 3000 0 0\n", {"--params", "<parameter name='address'>6</parameter>"});
    EXPECT_EQ(fine.err.find("warning"), std::string::npos) << fine.err;
}

// Code 105 is unknown to the driver, and 9 is outside the presets 1 to 6. Both calls are refused
// by the driver and reported with their result, but the run still exits with 0 and no frame is
// sent. A refused call is information for the reader, not a failed run.
TEST(Run, ReportsEachCallWithItsResult) {
    const ChildResult r = runJson("exec 105 0\nexec 102 9\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(findEvent(r.out, "call",
                           {{"function", "kovax_execute"}, {"args", {105, 0}}, {"result", -1},
                            {"result_name", "resultUnknownCode"}})
                     .is_null())
        << r.out;
    EXPECT_FALSE(findEvent(r.out, "call",
                           {{"function", "kovax_execute"}, {"args", {102, 9}}, {"result", -2},
                            {"result_name", "resultBadPreset"}})
                     .is_null())
        << r.out;
    EXPECT_TRUE(frameBytes(r.out).empty()) << r.out;
}

TEST(Run, JsonLinesAreObjectsWithTheSameContent) {
    const ChildResult r = runScript("move 3000 0 0\nwait 2t\n", {"--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // Makes sure there is something to check, since the loop below would pass on empty output.
    ASSERT_GE(out.size(), 5u);
    for (const std::string &line : out) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(line.back(), '}') << line;
    }
    EXPECT_EQ(out.front().rfind("{\"event\":\"start\"", 0), 0u);
    // Compared as raw text, unlike most checks here, which parse the line, so the order of the
    // keys and the spacing are fixed too. Tick 2 at 400 ms also shows the length of a tick: 200
    // ms.
    EXPECT_TRUE(contains(r.out, "{\"event\":\"frame\",\"time_ms\":400,\"tick\":2,\"bytes\":\"81 01 06 01 "
                                "A6 28 02 03 FF\",\"meaning\":\"pan/tilt drive: pan right speed A6, "
                                "tilt stop speed 28\",\"replies\":[{\"bytes\":\"90 41 FF\""))
        << r.out;
    EXPECT_EQ(out.back().rfind("{\"event\":\"camera_state\"", 0), 0u) << out.back();
}

TEST(Run, TheExampleTourUsesEveryCommandAndEndsInManualFocus) {
    const ChildResult r = runChild({tool, "--fast", "--json", EXAMPLES_DIR "/tour.ptz"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(findEvent(r.out, "call", {{"function", "kovax_movePtz"}}).is_null()) << r.out;
    // The tour must reach kovax_execute with each of these codes. One code may be called several
    // times among other calls, so the inner loop goes through all call events and remembers
    // whether one of them matched.
    for (const int code : {19, 20, 32, 33, 102, 103}) {
        bool called = false;
        for (const Json &call : events(r.out, "call")) {
            called = called || (call.value("function", "") == "kovax_execute" && call.at("args").at(0) == code);
        }
        EXPECT_TRUE(called) << "kovax_execute(" << code << ", ...)";
    }
    const std::vector<std::string> frames = frameBytes(r.out);
    // Guards the call to back() on the next line, which is undefined for an empty vector.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "81 01 04 38 03 FF");
    EXPECT_EQ(lastEvent(r.out, "camera_state").value("frames_rejected", -1), 0) << r.out;
}

// Arguments that make the tool fail, the exit status, and a part of the message on standard error.
struct Failure {
    std::vector<std::string> args;
    int status;
    const char *message;
};

class FailsCleanly : public testing::TestWithParam<Failure> {};

// Looks for the message inside standard error, so a case can give only the part that matters.
// Standard output must stay empty: without --json, errors go to standard error alone.
TEST_P(FailsCleanly, WithStatusAndMessage) {
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const ChildResult r = runChild(argv);
    EXPECT_EQ(r.exitCode, GetParam().status) << r.err;
    EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Status 2 is for a command line or script that cannot be used, status 1 for a driver, port or
// terminal that fails. The driver cases use --list because it needs no script, so nothing else can
// fail first. /dev/null can be opened but is not a serial line, which separates that message from
// the one for a port that cannot be opened.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailsCleanly,
    testing::Values(
        Failure{{"--bogus", "x"}, 2, "ptzhost: unrecognized option '--bogus'\nTry 'ptzhost --help'"},
        Failure{{"--fast"}, 2, "missing SCRIPT"},
        Failure{{"--fast", "/nonexistent/tour.ptz"}, 2, "cannot open script '/nonexistent/tour.ptz'"},
        Failure{{"--driver", "/nonexistent/lib.so", "--list"}, 1,
                "ptzhost: cannot load driver '/nonexistent/lib.so'"},
        // A bare name is a file in the current directory, never a search.
        Failure{{"--driver", "libc.so.6", "--list"}, 1, "ptzhost: cannot load driver 'libc.so.6'"},
        Failure{{"--driver", FAKE_NO_EXECUTE_PATH, "--list"}, 1, "does not export kovax_execute"},
        Failure{{"--driver", FAKE_BAD_CAPS_PATH, "--list"}, 1,
                "ptzhost: capabilities: malformed XML"},
        Failure{{"--port", "/nonexistent/ttyUSB9", "--fast", EXAMPLES_DIR "/tour.ptz"}, 1,
                "ptzhost: cannot open /nonexistent/ttyUSB9: No such file or directory"},
        Failure{{"--port", "/dev/null", "--fast", EXAMPLES_DIR "/tour.ptz"}, 1,
                "ptzhost: cannot use /dev/null: not a serial line"},
        Failure{{"--interactive"}, 1, "ptzhost: --interactive needs a terminal on standard input"},
        Failure{{"--list", EXAMPLES_DIR "/tour.ptz"}, 2, "ptzhost: option '--list' takes no SCRIPT"},
        Failure{{"--list", "--interactive"}, 2,
                "ptzhost: options '--list' and '--interactive' cannot be used together"},
        Failure{{"--list", "--fast"}, 2, "ptzhost: options '--list' and '--fast' cannot be used together"},
        Failure{{"--list", "--port", "/dev/ttyS0"}, 2,
                "ptzhost: options '--list' and '--port' cannot be used together"},
        Failure{{"--reply-timeout", "0", "-"}, 2,
                "invalid argument '0' for '--reply-timeout': expected 1 to 600000 milliseconds"}));

// An output that is one of the run's inputs, reached by its name, by a
// link, through standard input: a one-line usage error, and the input is
// left as it was.
enum class Reached { byName, bySymlink, onStandardInput, asDriver, asPortDevice };

// A way in which the output can turn out to be an input. The name becomes part of the test's name.
struct OverInput {
    const char *name;
    Reached how;
};

void PrintTo(const OverInput &c, std::ostream *os) {
    *os << c.name;
}

class OutputOverInput : public testing::TestWithParam<OverInput> {};

// Three strings describe a case: output is the path given to --timeline, input is the file whose
// content must survive, and what is the phrase that names it in the error. They start out as the
// plain case, where the script's own path is the output, and the switch changes what differs.
TEST_P(OutputOverInput, IsAUsageErrorAndWritesNothing) {
    const std::string scriptText = "move 3000 0 0\nwait 1t\nstop\n";
    const std::string script = writeTempFile("keep.ptz", scriptText);
    std::string output = script;
    std::string input = script;
    std::string what = "the script '" + script + "'";
    std::vector<std::string> argv = {tool, "--fast"};
    ChildResult r;
    switch (GetParam().how) {
    case Reached::byName: break;
    // The temporary file is created only to get a free path. It has to be removed again, because
    // symlink fails when something already exists there.
    case Reached::bySymlink:
        output = writeTempFile("keep-link.svg", "");
        ASSERT_EQ(unlink(output.c_str()), 0);
        ASSERT_EQ(symlink(script.c_str(), output.c_str()), 0);
        break;
    // Output and input stay the script's path. Only the phrase changes, since the tool is given
    // '-' and cannot name the file.
    case Reached::onStandardInput: what = "the script on standard input"; break;
    case Reached::asDriver:
        // A copy, so that a failure harms no other test.
        input = output = writeTempFile("driver-copy.so", testsupport::readFile(DRIVER_PATH));
        what = "the driver '" + output + "'";
        argv.insert(argv.end(), {"--driver", output});
        break;
    // An ordinary file is enough for a port here. The expected status is 2 with the overwrite
    // message, so the comparison of files has to come before the port is opened; otherwise the
    // error would be that this is no serial line, with status 1.
    case Reached::asPortDevice:
        input = output = writeTempFile("line", "");
        what = "the --port device '" + output + "'";
        argv.insert(argv.end(), {"--port", output});
        break;
    }
    // Read after the switch, when input has its final value, and compared again after the run.
    const std::string before = testsupport::readFile(input);
    // The shell opens the script and the tool receives only an open descriptor. A comparison of
    // path names would miss this case: the tool has to find out that both are the same file.
    if (GetParam().how == Reached::onStandardInput) {
        r = shell("TOOL --fast --timeline '" + output + "' - < '" + script + "'");
    } else {
        argv.insert(argv.end(), {"--timeline", output, script});
        r = runChild(argv);
    }
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err, "ptzhost: --timeline '" + output + "' is the same file as " + what +
                         ": an output never overwrites an input\n");
    EXPECT_EQ(r.out, "") << "nothing sent";
    EXPECT_EQ(testsupport::readFile(input), before);
}

// The last argument names the tests after their case instead of numbering them. GoogleTest needs
// such names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, OutputOverInput,
                         testing::Values(OverInput{"TheScript", Reached::byName},
                                         OverInput{"ALinkToTheScript", Reached::bySymlink},
                                         OverInput{"TheScriptOnStandardInput", Reached::onStandardInput},
                                         OverInput{"TheDriver", Reached::asDriver},
                                         OverInput{"ThePortDevice", Reached::asPortDevice}),
                         [](const testing::TestParamInfo<OverInput> &c) { return std::string(c.param.name); });

// The script size limit, 1 MiB: a script one byte over it is one usage
// error, with nothing sent and no timeline written; one at the limit runs.
TEST(ScriptErrors, AScriptOverOneMebibyteIsRefusedWholeAndOneAtTheLimitRuns) {
    // The text is filled to exactly 1048576 bytes. After the 5 bytes of "stop" and its newline,
    // 10485 comment lines of 100 bytes bring it to 1048505. The 71 bytes left become 70 '#' and a
    // newline. The filling is all comments, so the script still has one command.
    const std::size_t limit = std::size_t{1} << 20;
    std::string text = "stop\n";
    while (text.size() + 100 <= limit) {
        text += std::string(99, '#') + "\n";
    }
    text += std::string(limit - text.size() - 1, '#') + "\n";
    ASSERT_EQ(text.size(), limit);
    const std::string atLimit = writeTempFile("limit.ptz", text);
    // The extra byte is itself a comment, so the size is the only thing that can be wrong with
    // this script.
    const std::string over = writeTempFile("over.ptz", text + "#");
    const std::string svg = writeTempFile("over.svg", "");
    // Only the path is wanted. With the file removed, its presence after the run would mean that
    // the tool had written a timeline.
    ASSERT_EQ(unlink(svg.c_str()), 0);

    const ChildResult refused = runChild({tool, "--fast", "--timeline", svg, over});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "ptzhost: script '" + over + "' is larger than 1 MiB (1048576 bytes), the most ptzhost reads\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(access(svg.c_str(), F_OK), 0) << "no timeline written";
    // The same limit must hold for standard input, where the script is named <stdin> in the
    // message.
    const ChildResult piped = shell("TOOL --fast - < '" + over + "'");
    EXPECT_EQ(piped.exitCode, 2);
    EXPECT_EQ(piped.err, "ptzhost: script '<stdin>' is larger than 1 MiB (1048576 bytes), the most ptzhost reads\n");

    const ChildResult runs = runChild({tool, "--fast", atLimit});
    EXPECT_EQ(runs.exitCode, 0) << runs.err;
}

// Without --port the probe finds the simulated camera, and says so.
TEST(Cli, ProbeWithoutAPortNamesTheSimulatedCamera) {
    // --probe needs no script, and its summary must be the first line of the text output. The JSON
    // form puts the same fact into the port field as "simulated".
    const ChildResult text = runChild({tool, "--probe"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(lines(text.out).front(),
              "probe on the simulated camera: interface clear answered, address set answered: 1 camera");
    const ChildResult json = runChild({tool, "--probe", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "\"port\":\"simulated\"")) << json.out;
}

// Comments, empty lines and lines of spaces hold no command. This is an error with status 2 rather
// than an empty run that succeeds, and the message has no line number because no single line is at
// fault.
TEST(ScriptErrors, AScriptOfOnlyCommentsHasNothingToDo) {
    const ChildResult r = runChild({tool, "--fast", "-"}, "# just a comment\n\n   \n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "<stdin>: nothing to do\n");
    EXPECT_FALSE(contains(r.out, "kovax_")) << r.out;
}

TEST(Json, ErrorsAreAlsoEventsAndUtf8PassesThrough) {
    // C3 A9 is one valid UTF-8 character. It must come out unchanged in both places, on standard
    // error and inside the JSON string, and not as an escape.
    const ChildResult script = runChild({tool, "--fast", "--json", "-"}, "move caf\xC3\xA9 0 0\n");
    EXPECT_EQ(script.exitCode, 2);
    const std::string message =
        "<stdin>:1: expected an integer from -2147483648 to 2147483647 for PAN, got 'caf\xC3\xA9'";
    EXPECT_EQ(script.err, message + "\n");
    EXPECT_TRUE(contains(script.out, "{\"event\":\"error\",\"message\":\"" + message + "\"}"))
        << script.out;

    // The event's message starts directly with "cannot load driver", without the "ptzhost: " that
    // standard error puts before it.
    const ChildResult driver = runChild({tool, "--json", "--driver", "/nonexistent/lib.so", "-"});
    EXPECT_EQ(driver.exitCode, 1);
    EXPECT_TRUE(contains(driver.out, "{\"event\":\"error\",\"message\":\"cannot load driver "
                                     "'/nonexistent/lib.so'"))
        << driver.out;

    // The text holds a valid character and then a lone E9, which is not valid UTF-8. In JSON the
    // first passes through and the second becomes the escape for the replacement character, so the
    // line stays valid JSON. The address element is there so that no warning about a missing
    // address is added.
    const ChildResult params = runScript("focus auto\n", {"--json", "--params",
                                                           "<parameter name='address'>0</parameter>"
                                                           "<x>caf\xC3\xA9 \xE9</x>"});
    EXPECT_TRUE(contains(params.out, "<x>caf\xC3\xA9 \\uFFFD</x>")) << params.out;
}

TEST(Output, AWriteErrorOnStandardOutputIsAnError) {
    // On Linux, /dev/full refuses writes with "No space left on device". A short text such as the
    // help can sit in a buffer until the end, so the tool must also notice an error that appears
    // only when the buffer is flushed.
    const ChildResult help = shell("TOOL --help > /dev/full");
    EXPECT_EQ(help.exitCode, 1);
    EXPECT_EQ(help.err, "ptzhost: cannot write to standard output: No space left on device\n");
    const ChildResult list = shell("TOOL --list > /dev/full");
    EXPECT_EQ(list.exitCode, 1);
    const ChildResult run = shell("TOOL --fast " EXAMPLES_DIR "/tour.ptz > /dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ptzhost: cannot write to standard output: No space left on device\n");
}

TEST(Output, ABrokenPipeStopsTheRunWithStatus1) {
    // In real time, so that head has gone before the next line is written
    // (with --fast the whole run could fit in the pipe before it goes).
    const std::string script = writeTempFile("pipe.ptz", "move 3000 0 0\nwait 2s\n");
    // A pipeline's own status is that of its last command, head, so PIPESTATUS[0] is printed to
    // get the tool's. Since head writes to /dev/null, that line is all there is on standard
    // output. A tool killed by SIGPIPE would show 141, that is 128 + 13, instead of 1.
    const ChildResult r =
        shell("TOOL " + script + " | head -n 1 > /dev/null; echo \"status ${PIPESTATUS[0]}\"");
    EXPECT_EQ(r.out, "status 1\n");
    EXPECT_EQ(r.err, "ptzhost: cannot write to standard output: Broken pipe\n");
}

// A script that ends with the camera moving: the host stops what it left
// moving on its way out, and only that; a script that stopped the camera
// itself ends as it stands. Drives that a send started get stop frames of
// the host's own, since the driver does not know them, unless a frame of
// the driver's took the drive back.
TEST(Run, TheWayOutStopsWhatTheScriptLeftMoving) {
    // The source field tells the host's own calls from those of the script. The three zeros are
    // the call that stops pan, tilt and zoom together.
    const Json hostStop = {{"source", "host"}, {"command", "stop"}, {"function", "kovax_movePtz"}, {"args", {0, 0, 0}}};
    const ChildResult moving = runJson("move 3000 0 0\nfocus 500\nwait 2t\n");
    ASSERT_EQ(moving.exitCode, 0) << moving.err;
    EXPECT_FALSE(findEvent(moving.out, "call", hostStop).is_null()) << moving.out;
    // The focus has a stop of its own, kovax_execute with code 19 and value 0, because
    // kovax_movePtz does not cover it.
    EXPECT_FALSE(findEvent(moving.out, "call", {{"source", "host"}, {"function", "kovax_execute"}, {"args", {19, 0}}})
                     .is_null())
        << moving.out;
    const Json movingState = lastEvent(moving.out, "camera_state");
    EXPECT_EQ(movingState.value("pan_tilt", "").rfind("pan stop", 0), 0u) << moving.out;
    EXPECT_EQ(movingState.value("focus_drive", ""), "stop") << moving.out;

    // The script stops the camera itself, so no call from the host may appear at all.
    const ChildResult still = runJson("move 3000 0 0\nwait 2t\nstop\n");
    ASSERT_EQ(still.exitCode, 0) << still.err;
    EXPECT_TRUE(findEvent(still.out, "call", {{"source", "host"}}).is_null()) << still.out;

    // Two drives start by send, a zoom and a pan, and then the driver moves the tilt. A pan/tilt
    // frame covers both axes, so the driver's frame replaces the raw pan, and its own stop ends
    // it. Nothing from the driver touches the zoom, so the host must stop that one with a frame of
    // its own.
    const ChildResult raw = runJson("send 81 01 04 07 02 FF\nsend 81 01 06 01 18 18 02 03 FF\n"
                                    "move 0 1000 0\nwait 2t\nstop\n");
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_FALSE(findEvent(raw.out, "frame",
                           {{"bytes", "81 01 04 07 00 FF"}, {"meaning", "zoom drive: stop"}, {"replies", completed},
                            {"note", "from the host: stop what a send started"}})
                     .is_null())
        << raw.out;
    EXPECT_TRUE(findEvent(raw.out, "frame", {{"bytes", "81 01 06 01 01 01 03 03 FF"}}).is_null())
        << "the driver's tilt took the pan back\n" << raw.out;
    const Json rawState = lastEvent(raw.out, "camera_state");
    EXPECT_EQ(rawState.value("zoom", ""), "stop") << raw.out;
    EXPECT_EQ(rawState.value("pan_tilt", "").rfind("pan stop", 0), 0u) << raw.out;

    // Only camera 2 was moved. The host's stop must go to camera 2, and camera 1, which stood
    // still, must get none.
    const ChildResult several = runJson("camera 2\nmove 0 2000 0\nwait 2t\n", {"--cameras", "2"});
    ASSERT_EQ(several.exitCode, 0) << several.err;
    Json secondStop = hostStop;
    secondStop["camera"] = 2;
    EXPECT_FALSE(findEvent(several.out, "call", secondStop).is_null()) << several.out;
    EXPECT_TRUE(findEvent(several.out, "call", {{"source", "host"}, {"camera", 1}}).is_null()) << several.out;
}

// Runs in real time, without --fast, so that the signal arrives in the middle of the 30 s wait.
// After 700 ms about three ticks of 200 ms have passed and the camera is moving. The tool must cut
// the wait short, stop both movements through the driver, and exit with 128 + 15 = 143.
TEST(Signals, SigtermStopsTheCameraThroughTheDriver) {
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({tool, "--json", writeTempFile("focus.ptz", "move 3000 0 0\nfocus 500\nwait 30s\n")}));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    child.signal(SIGTERM);
    const ChildResult r = child.finish(5000);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
    EXPECT_FALSE(findEvent(r.out, "call", {{"function", "kovax_movePtz"}, {"args", {0, 0, 0}}}).is_null()) << r.out;
    EXPECT_FALSE(findEvent(r.out, "call", {{"function", "kovax_execute"}, {"args", {19, 0}}}).is_null()) << r.out;
    // The camera ends still.
    const Json state = lastEvent(r.out, "camera_state");
    EXPECT_EQ(state.value("pan_tilt", "").rfind("pan stop", 0), 0u) << r.out;
    EXPECT_EQ(state.value("focus_drive", ""), "stop") << r.out;
}

TEST(Cli, PrintsVersionHelpAndList) {
    const ChildResult version = runChild({tool, "--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version and the driver's path are string macros set by the build and joined to the text
    // when the test is compiled, so both have to match the build of the tool.
    EXPECT_EQ(version.out, "ptzhost " PROJECT_VERSION "\ndriver: " DRIVER_PATH "\n");
    const ChildResult help = runChild({tool, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *option : {"--driver", "--port", "--address", "--params", "--reply-timeout",
                               "--fast", "--json", "--interactive", "--list", "--list-inquiries"}) {
        EXPECT_TRUE(contains(help.out, option)) << option;
    }
    // Every exit status the man page lists, each with all its causes.
    const std::string statuses = help.out.substr(help.out.find("Exit status:"));
    for (const char *cause : {"  0        every frame sent was completed", "  1        the driver",
                              "  2        a usage or script error", "a script over 1 MiB",
                              "  3        a frame got an error reply", "went unanswered",
                              "cancelled by\n           the camera", "ended ambiguous", "no camera answered",
                              "  128 + N  signal N stopped the run"}) {
        EXPECT_TRUE(contains(statuses, cause)) << cause << "\n" << statuses;
    }
    const ChildResult list = runChild({tool, "--list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(contains(list.out, "Rvision FCB-EX780S")) << list.out;
    EXPECT_TRUE(contains(list.out, "9600 baud, 8 data bits, no parity, 1 stop bit")) << list.out;
}

TEST(RawVisca, SendsFramesAsWrittenAndReadsInquiryAnswersIntoFields) {
    // The zoom is read, driven for a second, stopped and read again. The two sends use both
    // spellings, with spaces between the bytes and without, and the comments after '#' must not
    // become part of a frame. The last line is an inquiry written as a raw frame, which must be
    // decoded like one sent by name.
    const ChildResult r = runJson("inquire zoom-position\n"
                                  "send 81 01 04 07 02 FF   # zoom tele\n"
                                  "wait 1s\n"
                                  "send 8101040700FF\n"
                                  "inquire zoom-position\n"
                                  "send 81 09 04 38 FF      # focus mode, raw\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(frameBytes(r.out), (std::vector<std::string>{"81 09 04 47 FF", "81 01 04 07 02 FF", "81 01 04 07 00 FF",
                                                            "81 09 04 47 FF", "81 09 04 38 FF"}))
        << r.out;
    // Each frame with its replies, matched as the driver's are, and the
    // line it came from.
    EXPECT_FALSE(findEvent(r.out, "frame",
                           {{"bytes", "81 01 04 07 02 FF"}, {"meaning", "zoom drive: tele at standard speed"},
                            {"replies", completed}, {"note", "from line 2: send 81 01 04 07 02 FF"}})
                     .is_null())
        << r.out;
    const std::vector<Json> frames = events(r.out, "frame");
    // Stops the test if a frame is missing, because the checks below use fixed indexes.
    ASSERT_EQ(frames.size(), 5u) << r.out;
    EXPECT_EQ(frames[0].value("note", ""), "from line 1: inquire zoom-position") << r.out;
    // The position comes in the low halves of four bytes, so 00 00 00 00 reads as 0000. The reply
    // appears both as bytes and as a number under fields.
    EXPECT_EQ(frames[0].at("replies"),
              Json::parse(R"([{"bytes":"90 50 00 00 00 00 FF","meaning":"completion with 4 data bytes: zoom position )"
                          R"(0000","fields":{"zoom_position":0}}])"))
        << r.out;
    EXPECT_EQ(frames[4].value("note", "").rfind("from line 6", 0), 0u) << r.out;
    EXPECT_EQ(frames[4].at("replies"),
              Json::parse(R"([{"bytes":"90 50 02 FF","meaning":"completion with 1 data byte: focus mode 02",)"
                          R"("fields":{"focus_mode":2}}])"))
        << r.out;
    // The second answer is where the zoom stopped: the camera's own final state.
    const Json answered = frames[3].at("replies").at(0).at("fields").at("zoom_position");
    // Without this, the comparison below could hold with a zoom that had not moved, since both
    // values would then be 0.
    EXPECT_NE(answered, 0) << r.out;
    EXPECT_EQ(answered, lastEvent(r.out, "camera_state").value("zoom_position", Json())) << r.out;
    // The answer to an inquiry counts as a completion, so the three inquiries and two commands
    // give five frames and five completed.
    EXPECT_FALSE(findEvent(r.out, "end",
                           {{"ticks", 6}, {"frames", 5}, {"completed", 5}, {"errors", 0}, {"unanswered", 0}})
                     .is_null())
        << r.out;
    EXPECT_TRUE(events(r.out, "call").empty()) << r.out; // the driver was not asked
}

// The send has a correct header and terminator, so the script check accepts it, but it carries no
// position data. The refusal therefore comes from the camera, as a syntax error, and one such
// reply is enough for exit status 3.
TEST(RawVisca, InquiresTheCameraThatAddressReachesAndMarksARefusedFrame) {
    // An inquiry to address 1 for --address 0, and a raw frame with the wrong length answered with a
    // syntax error that counts as an error (exit 3).
    const ChildResult r = runScript("inquire power\nsend 81 01 04 47 FF\n", {"--json"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\"bytes\":\"81 09 04 00 FF\",\"meaning\":\"power inquiry\",\"replies\":[{\"bytes\":"
                                "\"90 50 02 FF\",\"meaning\":\"completion with 1 data byte: power 02\",\"fields\":{\"power\":2}"
                                "}],\"note\":\"from line 1: inquire power\",\"id\":1}"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"bytes\":\"81 01 04 47 FF\",\"meaning\":\"not accepted: wrong length for the "
                                "command\",\"replies\":[{\"bytes\":\"90 60 02 FF\",\"meaning\":\"error, socket 0: "
                                "syntax error\"}]"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "\"frames\":2,\"completed\":1,\"errors\":1,\"unanswered\":0")) << r.out;

    // A position left of home is read as signed, in the text and in JSON.
    const ChildResult left =
        runScript("move -3000 0 0\nwait 1s\nstop\nwait 1t\ninquire pan-tilt-position\n", {"--json"});
    EXPECT_EQ(left.exitCode, 0) << left.out << left.err;
    const std::string key = "\"fields\":{\"pan_position\":";
    // The minus sign is part of the search, so finding it already proves a negative pan. The
    // number is then cut out starting at that sign, which the key's length leaves in, and ending
    // before the comma.
    const std::size_t at = left.out.find(key + "-");
    ASSERT_NE(at, std::string::npos) << left.out;
    const std::size_t from = at + key.size();
    const std::string pan = left.out.substr(from, left.out.find(',', from) - from);
    // The text gives degrees, as the probe does; the fields keep the
    // register's hundredths.
    const long long hundredths = std::stoll(pan);
    char degrees[32];
    // The sign is written by the format and the rest is computed from the positive value. For
    // -1205 this gives 12 and 05, so "-12.05 degrees". Dividing the negative value directly would
    // lose the sign between -1 and 0, since -50 / 100 is 0.
    std::snprintf(degrees, sizeof degrees, "-%lld.%02lld degrees", -hundredths / 100, -hundredths % 100);
    EXPECT_TRUE(contains(left.out, "data bytes: pan position " + std::string(degrees) +
                                       ", tilt position 0.00 degrees\",\"fields\":{\"pan_position\":" + pan +
                                       ",\"tilt_position\":0}"))
        << pan << "\n" << left.out;

    // --address 2 names VISCA address 3; the simulated camera, given the
    // same parameters, answers from it.
    const ChildResult other = runJson("inquire power\n", {"--address", "2"});
    EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
    EXPECT_EQ(frameBytes(other.out), std::vector<std::string>{"83 09 04 00 FF"}) << other.out;
    const Json replies = lastEvent(other.out, "frame").value("replies", Json::array());
    ASSERT_FALSE(replies.empty()) << other.out;
    const Json &reply = replies.front();
    EXPECT_EQ(reply.value("bytes", ""), "B0 50 02 FF") << other.out;
    EXPECT_EQ(reply.value("meaning", ""), "completion with 1 data byte: power 02") << other.out;
}

TEST(RawVisca, ABroadcastIsAnsweredByWhatTheChainPassesBack) {
    // A broadcast gets no ACK and no completion. The frame itself comes back along the chain: the
    // one camera takes address 1 and passes the address set on with 2, while the interface clear
    // returns unchanged.
    const ChildResult r = runJson("send 88 30 01 FF\nsend 88 01 00 01 FF\n");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<Json> frames = events(r.out, "frame");
    ASSERT_EQ(frames.size(), 2u) << r.out;
    EXPECT_EQ(frames[0].value("meaning", ""), "address set (broadcast): first address 1") << r.out;
    EXPECT_EQ(frames[0].at("replies"),
              Json::parse(R"([{"bytes":"88 30 02 FF","meaning":"address set answer: next free address 2"}])"))
        << r.out;
    EXPECT_EQ(frames[0].value("note", "").rfind("from line 1", 0), 0u) << r.out;
    EXPECT_EQ(frames[1].value("meaning", ""), "interface clear (broadcast)") << r.out;
    EXPECT_EQ(frames[1].at("replies"), Json::parse(R"([{"bytes":"88 01 00 01 FF","meaning":"interface clear answer"}])"))
        << r.out;
    EXPECT_EQ(frames[1].value("note", "").rfind("from line 2", 0), 0u) << r.out;
    EXPECT_TRUE(events(r.out, "reply").empty()) << r.out; // no reply without a frame waiting for it
    // Both broadcasts were answered, yet neither counts as completed. They are left out of the
    // unanswered count as well, so the run still exits with 0.
    EXPECT_FALSE(
        findEvent(r.out, "end", {{"frames", 2}, {"completed", 0}, {"errors", 0}, {"unanswered", 0}}).is_null())
        << r.out;
}

// The simulated camera passes the broadcast IF_Clear back at once, on the
// broadcast's own line: the pan it cancels is cancelled, not unanswered.
TEST(RawVisca, ABroadcastInterfaceClearAnsweredOnItsOwnLineCancelsTheWaitingFrames) {
    // The pan has been acknowledged but is still under way after two ticks, so it holds socket 1
    // when the interface clear arrives. A movement that ended earlier would leave nothing to
    // cancel.
    const ChildResult r = runScript("send 81 01 06 02 01 01 00 09 00 00 00 00 00 00 FF\nwait 2t\n"
                                    "send 88 01 00 01 FF\nwait 2t\n",
                                    {"--json"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "\"bytes\":\"88 01 00 01 FF\",\"meaning\":\"interface clear (broadcast)\","
                                "\"replies\":[{\"bytes\":\"88 01 00 01 FF\""))
        << r.out;
    // The cancellation is reported against the pan's own frame, with the bytes of the broadcast's
    // answer as its cause. One answer thus settles two frames.
    EXPECT_TRUE(contains(r.out, "\"frame\":\"81 01 06 02 01 01 00 09 00 00 00 00 00 00 FF\",\"bytes\":\"88 01 00 01 FF\","
                                "\"meaning\":\"cancelled by IF_Clear, socket 1\""))
        << r.out;
    // Cancelled frames have a count of their own. The broadcast adds to the frames but not to the
    // completed ones, and the exit status stays 0.
    EXPECT_TRUE(contains(r.out, "\"frames\":2,\"completed\":0,\"errors\":0,\"unanswered\":0,\"cancelled\":1,\"reason\":\"script done\"}")) << r.out;
}

TEST(RawVisca, ListInquiriesNamesTheInquiriesAlone) {
    const ChildResult r = runChild({tool, "--list-inquiries"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The newline in front ties the name to the start of a line, so it cannot match the end of a
    // longer name.
    EXPECT_TRUE(contains(r.out, "\nzoom-position ")) << r.out;
    EXPECT_TRUE(contains(r.out, "8x 09 04 47 FF  -> y0 50 0p 0p 0p 0p FF\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\npan-tilt-position ")) << r.out;
    // The output starts with the first inquiry and has no heading. The loops below depend on this,
    // as they treat each line as an inquiry.
    EXPECT_EQ(r.out.rfind("version ", 0), 0u) << r.out;
    EXPECT_FALSE(contains(r.out, "zoom-direct")) << r.out; // a command, not an inquiry
    for (const std::string &line : lines(r.out)) {
        EXPECT_TRUE(contains(line, " 8x 09 ")) << line; // every one an inquiry frame
    }
    // Each name listed is taken by 'inquire'.
    std::string script;
    // Builds a script from the list itself: the name is the text before the first space. An
    // inquiry added to the tool is therefore tested without a change here.
    for (const std::string &line : lines(r.out)) {
        script += "inquire " + line.substr(0, line.find(' ')) + "\n";
    }
    const ChildResult all = runJson(script);
    EXPECT_EQ(all.exitCode, 0) << all.out << all.err;
    // One frame for each listed name, so none of them is skipped or sent twice. The exit status
    // above shows that the simulated camera answers them all.
    EXPECT_EQ(frameBytes(all.out).size(), lines(r.out).size()) << all.out;
}

} // namespace
