// ptzhost on pseudo-terminals: as the camera's line, where the test plays
// the camera on the master side, checks the line settings the tool applied,
// answers every frame and compares the frames with what the script asked
// for; as the user's terminal in interactive mode; and the serial link
// itself on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "visca/hex.h"
#include "support/child_process.h"
#include "support/fake_camera.h"
#include "support/json_lines.h"
#include "support/pty_keys.h"
#include "support/pty_pair.h"
#include "serialline/line_settings.h"
#include "link/serial_link.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Spaced upper-case hex, the same form ptzhost prints, so the expected frames can be written as
// strings and a failed comparison is readable.
std::string hex(const Bytes &bytes) {
    return visca::hexBytes(bytes);
}

using testsupport::findEvent;
using testsupport::Json;
using testsupport::PtyPair;

// Puts the line in a state ptzhost has to change: 38400 baud, 7E2, cooked.
void scrambleLine(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // Turns on modes that expectRawLineAt9600With8N1 wants off. Without this, a host that applied
    // no settings could pass on a line that happened to be raw from the start.
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    // CSIZE is a field of several bits, so it is cleared before CS7 goes in. On Linux CS8 | CS7 is
    // still CS8, and the change would be lost without the mask.
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
    // These two calls only change the structure in memory; the tcsetattr below applies speeds and
    // flags to the line together.
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

// Settings belong to the terminal device and not to one descriptor, so the test's own descriptor
// for the slave shows what the child process set through its own. The check has to run while the
// child has the port open, since it puts the old settings back at the end.
void expectRawLineAt9600With8N1(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u) << "parity must be off";
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "one stop bit";
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "not raw: local modes";
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u) << "not raw: input modes";
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "not raw: output processing";
}

using testsupport::CameraAnswer;
using testsupport::CameraBytes;
using testsupport::HeardFrame;
using testsupport::LineRun;

std::vector<std::string> hexFrames(const LineRun &run) {
    std::vector<std::string> out;
    for (const HeardFrame &f : run.heard) {
        out.push_back(hex(f.bytes));
    }
    return out;
}

// The support camera on the pty's master side, answering by rule until the
// child exits; at the first frame it checks that the line is raw at 9600 8N1.
LineRun cameraOnLine(const PtyPair &pty, testsupport::ChildProcess &child, const testsupport::CameraRule &rule) {
    const LineRun run = testsupport::answerOnLine(
        pty.master(),
        [&](const CameraBytes &frame, std::size_t index) {
            if (index == 1) {
                expectRawLineAt9600With8N1(pty.slave());
            }
            return rule(frame, index);
        },
        [&child] { return child.exited(); }, 60000);
    EXPECT_TRUE(run.unfinished.empty()) << "unfinished frame " << hex(run.unfinished);
    return run;
}

// Every frame ACKed and completed on socket 1; then runs after the reply.
testsupport::CameraRule completing(std::function<void(const CameraBytes &, std::size_t)> then = {}) {
    return [then](const CameraBytes &frame, std::size_t index) {
        CameraAnswer answer{testsupport::ackAndCompletion(frame)};
        if (then) {
            answer.then = [then, frame, index] { then(frame, index); };
        }
        return answer;
    };
}

// Sockets 1, 2, 1, ... by the frame's index.
std::uint8_t alternateSocket(std::size_t index) { return static_cast<std::uint8_t>(2 - index % 2); }

// The line's settings that a host must put back as it found them.
struct LineState {
    // The parts of termios that are compared before and after a run. termios itself has no
    // operator==; the control characters are not part of the comparison.
    speed_t in = 0, out = 0;
    tcflag_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    bool operator==(const LineState &) const = default;
};

LineState lineState(int fd) {
    termios t{};
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that returns
    // void. On failure the zeroed structure is returned.
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    return {cfgetispeed(&t), cfgetospeed(&t), t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag};
}

// Lets gtest print both states when a comparison fails. The speeds are the termios constants,
// which need not be the baud number. std::dec at the end matters because std::hex would stay set
// on the stream.
std::ostream &operator<<(std::ostream &os, const LineState &s) {
    return os << "speed " << s.in << "/" << s.out << std::hex << " iflag " << s.iflag << " oflag "
              << s.oflag << " cflag " << s.cflag << " lflag " << s.lflag << std::dec;
}

// The size is checked first, so the indexes are valid. The address byte is not looked at, which
// makes this work for a camera at any address.
bool isPanTilt(const Bytes &frame) {
    return frame.size() == 9 && frame[1] == 0x01 && frame[2] == 0x06 && frame[3] == 0x01;
}

// Byte 6 is the pan direction and byte 7 the tilt direction, and 03 stops an axis. A frame ending
// in 02 03 FF stops tilt but still pans, so it does not count. The speed bytes are ignored.
bool isPanTiltStop(const Bytes &frame) {
    return isPanTilt(frame) && frame[6] == 0x03 && frame[7] == 0x03;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The ACK and completion of a frame the camera at header z took on socket 1,
// as the frame event lists them.
Json completedBy(const std::string &z) {
    return {{{"bytes", z + " 41 FF"}, {"meaning", "ACK, socket 1"}},
            {{"bytes", z + " 51 FF"}, {"meaning", "completion, socket 1"}}};
}

// The end event's counts of the frames.
Json endCounts(int frames, int completed, int errors, int unanswered) {
    return {{"frames", frames}, {"completed", completed}, {"errors", errors}, {"unanswered", unanswered}};
}

// The call the host makes on the way out to stop the camera.
const Json hostStop = {{"source", "host"}, {"command", "stop"}, {"function", "kovax_movePtz"}, {"args", {0, 0, 0}}};

TEST(PtyCamera, ReceivesTheScriptsFramesOnARawLineAndTheHostDecodesTheReplies) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    scrambleLine(pty.slave());
    const LineState before = lineState(pty.slave());
    const std::string script = testsupport::writeTempFile(
        "pty.ptz", "move 3000 0 0\nwait 2t\nmove -3000 3000 40\nwait 2t\nstop\n"
                   "preset store 2\nwait 3t\nfocus -200\niris -1\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start(
        {PTZHOST_PATH, "--port", pty.slaveName(), "--fast", "--json", "--address", "2", script}));

    // The store frame, the seventh, is refused with "not executable" on socket 1.
    const LineRun run = cameraOnLine(pty, child, [](const CameraBytes &frame, std::size_t index) {
        return CameraAnswer{index == 7 ? testsupport::errorReply(frame, 1, 0x41) : testsupport::ackAndCompletion(frame)};
    });
    EXPECT_TRUE(run.done) << "ptzhost did not finish";
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 3) << "an error reply fails the run\n" << result.err;
    EXPECT_GE(run.frames, 1u) << "the line's settings were never checked";
    EXPECT_EQ(lineState(pty.slave()), before) << "the line's settings were not put back";

    const std::vector<std::string> expected = {
        "83 01 04 38 02 FF",          // movement switches to auto focus first
        "83 01 06 01 A6 28 02 03 FF", // pan right 3000
        "83 01 06 01 A6 88 01 01 FF", // pan left 3000, tilt up 3000
        "83 01 04 07 23 FF",          // zoom tele level 4
        "83 01 06 01 28 28 03 03 FF", // stop pan and tilt
        "83 01 04 07 00 FF",          // stop zoom
        "83 01 04 3F 01 02 FF",       // preset store 2
        "83 01 04 08 00 FF",          // focus far was left driving: the way out's stop replaced it first
        "83 01 04 0B 03 FF",          // iris down
        "83 01 04 38 03 FF",          // manual focus once the countdown runs out
    };
    EXPECT_EQ(hexFrames(run), expected);

    const std::vector<Json> lines = testsupport::jsonLines(result.out);
    EXPECT_FALSE(findEvent(lines, "start", {{"camera", pty.slaveName()}}).is_null()) << result.out;
    EXPECT_FALSE(findEvent(lines, "frame",
                           {{"meaning", "pan/tilt drive: pan right speed A6, tilt stop speed 28"},
                            {"replies", completedBy("B0")}})
                     .is_null())
        << result.out;
    const Json store = findEvent(lines, "frame", {{"meaning", "preset store: 2"}});
    ASSERT_FALSE(store.is_null()) << result.out;
    ASSERT_FALSE(store.at("replies").empty()) << result.out;
    EXPECT_EQ(store.at("replies").at(0), Json({{"bytes", "B0 61 41 FF"},
                                               {"meaning", "error, socket 1: command not executable"}}))
        << result.out;
    EXPECT_FALSE(findEvent(lines, "frame_end", {{"frame_id", store.at("id")}, {"fate", "error"}, {"error_code", 0x41},
                                                {"matched_by", "B0 61 41 FF"}})
                     .is_null())
        << result.out;
    EXPECT_TRUE(findEvent(lines, "frame_end", {{"fate", "unanswered"}}).is_null()) << result.out;
    EXPECT_FALSE(findEvent(lines, "end", endCounts(10, 9, 1, 0)).is_null()) << result.out;
}

TEST(PtyCamera, ASilentCameraFailsTheRunWithTheCounts) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string script = testsupport::writeTempFile("mute.ptz", "focus auto\nwait 1t\nfocus manual\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--port", pty.slaveName(), "--fast", "--json",
                             "--reply-timeout", "300", script}));
    const LineRun run = cameraOnLine(pty, child, [](const CameraBytes &, std::size_t) { return CameraAnswer{}; });
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_EQ(run.heard.size(), 2u);
    const Json unanswered = findEvent(result.out, "frame_end", {{"frame_id", 1}});
    EXPECT_EQ(unanswered, Json::parse(R"({"event":"frame_end","time_ms":200,"tick":1,"frame":"81 01 04 38 02 FF",)"
                                      R"("frame_id":1,"fate":"unanswered","missing":"ack","waited_ms":300,)"
                                      R"("wait_ended":"timeout"})"))
        << result.out;
    EXPECT_FALSE(findEvent(result.out, "end", endCounts(2, 0, 0, 2)).is_null()) << result.out;
}

// Every reply event names the tick and bytes of the frame it answers.
void expectRepliesMatchTheirFrames(const std::string &out, std::size_t frames) {
    std::map<std::uint64_t, std::string> sent; // tick -> bytes
    std::size_t replies = 0;
    for (const Json &line : testsupport::jsonLines(out)) {
        const std::string event = line.is_object() ? line.value("event", "") : "";
        if (event == "frame") {
            sent[line.at("tick").get<std::uint64_t>()] = line.value("bytes", "");
        } else if (event == "reply") {
            ++replies;
            ASSERT_TRUE(line.at("tick").is_number_unsigned()) << "a reply without its frame: " << line;
            const auto it = sent.find(line.at("tick").get<std::uint64_t>());
            ASSERT_NE(it, sent.end()) << "a reply names a tick with no frame: " << line;
            EXPECT_EQ(it->second, line.value("frame", "")) << line;
        }
    }
    EXPECT_EQ(sent.size(), frames) << out;
    EXPECT_EQ(replies, 2 * frames) << out;
}

TEST(PtyCamera, LateRepliesAreShownAgainstTheirOwnFrames) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Frames a tick apart, replies 350 ms after each: every ACK comes after
    // the next frame has left.
    const std::string script = testsupport::writeTempFile(
        "late.ptz", "focus auto\nwait 1t\nfocus manual\nwait 1t\npreset store 1\nwait 1t\n"
                    "preset store 2\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--port", pty.slaveName(), "--json", script}));
    const LineRun run = cameraOnLine(pty, child, [](const CameraBytes &frame, std::size_t index) {
        return CameraAnswer{testsupport::ackAndCompletion(frame, alternateSocket(index)), false, 350};
    });
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    ASSERT_EQ(run.heard.size(), 4u);
    expectRepliesMatchTheirFrames(result.out, 4);
    EXPECT_FALSE(findEvent(result.out, "end", endCounts(4, 4, 0, 0)).is_null()) << result.out;
}

std::string signalName(const ::testing::TestParamInfo<int> &param) {
    // Gives names such as TERM or HUP, without the SIG. gtest accepts only letters, digits and
    // underscores in these names. The function is a GNU extension.
    return sigabbrev_np(param.param);
}

// Every signal that ends a run stops the camera first and puts the line back.
class PtyCameraSignal : public ::testing::TestWithParam<int> {};

TEST_P(PtyCameraSignal, StopsTheCameraAndPutsTheLineBack) {
    const int signal = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    scrambleLine(pty.slave());
    const LineState before = lineState(pty.slave());
    const std::string script = testsupport::writeTempFile("term.ptz", "move 3000 -3000 0\nwait 30s\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--json", "--port", pty.slaveName(), script}));
    bool sent = false;
    const LineRun run = cameraOnLine(pty, child, completing([&](const CameraBytes &frame, std::size_t) {
        if (!sent && isPanTilt(frame)) {
            child.signal(signal); // the camera pans and tilts now
            sent = true;
        }
    }));
    const testsupport::ChildResult result = child.finish(5000);
    ASSERT_TRUE(sent);
    EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
    const auto lastPanTilt = std::find_if(run.heard.rbegin(), run.heard.rend(),
                                          [](const HeardFrame &f) { return isPanTilt(f.bytes); });
    ASSERT_NE(lastPanTilt, run.heard.rend());
    EXPECT_TRUE(isPanTiltStop(lastPanTilt->bytes)) << hex(lastPanTilt->bytes);
    EXPECT_EQ(lineState(pty.slave()), before) << "the line's settings were not put back";
    EXPECT_FALSE(findEvent(result.out, "call", hostStop).is_null()) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, PtyCameraSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         signalName);

TEST(PtyCamera, SigtermWhileWaitingForARecallToCompleteStillStopsTheCamera) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string script = testsupport::writeTempFile("recall.ptz", "preset recall 1\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--json", "--port", pty.slaveName(), script}));
    // The camera ACKs and never completes: it is still moving to the preset.
    const auto rule = [&](const CameraBytes &frame, std::size_t index) {
        CameraAnswer answer{testsupport::ackOnly(frame, alternateSocket(index))};
        if (index == 1) {
            answer.then = [&child] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                child.signal(SIGTERM);
            };
        }
        return answer;
    };
    const auto start = Clock::now();
    const LineRun run = cameraOnLine(pty, child, rule);
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err << result.out;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "waited out the recall's 10 s";
    ASSERT_FALSE(run.heard.empty());
    EXPECT_EQ(hex(run.heard[0].bytes), "81 01 04 3F 02 01 FF");
    EXPECT_FALSE(findEvent(result.out, "call", hostStop).is_null()) << result.out;
}

TEST(PtyCamera, ASecondInstanceFindsThePortBusyAndSendsNothing) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string first = testsupport::writeTempFile("first.ptz", "focus auto\nwait 1s\n");
    const std::string second = testsupport::writeTempFile("second.ptz", "focus manual\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--port", pty.slaveName(), first}));
    testsupport::ChildResult other;
    const LineRun run = cameraOnLine(pty, child, completing([&](const CameraBytes &, std::size_t index) {
        if (index == 1) { // the first instance holds the port now
            other = testsupport::runChild(
                {PTZHOST_PATH, "--port", pty.slaveName(), "--fast", "--json", second}, "", 10000);
        }
    }));
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.err, "ptzhost: " + pty.slaveName() + " is busy\n");
    // It said why and did nothing else: no frame, no tick, no end.
    for (const Json &line : testsupport::jsonLines(other.out)) {
        EXPECT_EQ(line, Json({{"event", "error"}, {"message", pty.slaveName() + " is busy"}})) << other.out;
    }
    EXPECT_FALSE(findEvent(other.out, "error").is_null()) << other.out;
    EXPECT_EQ(hexFrames(run), std::vector<std::string>{"81 01 04 38 02 FF"});
}

TEST(PtyCamera, AfterAStallTheMissedTicksAreDroppedNotBurst) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string script = testsupport::writeTempFile(
        "stall.ptz", "focus auto\nwait 1t\nfocus manual\nwait 1t\npreset store 1\nwait 1t\n"
                     "preset store 2\nwait 1t\nfocus auto\nwait 1t\nfocus manual\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--json", "--port", pty.slaveName(), script}));
    const LineRun run = cameraOnLine(pty, child, completing([&](const CameraBytes &, std::size_t index) {
        if (index == 1) {
            child.signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            child.signal(SIGCONT);
        }
    }));
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(run.heard.size(), 6u) << result.out;
    for (std::size_t i = 1; i < run.heard.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
            run.heard[i].at - run.heard[i - 1].at);
        EXPECT_GE(gap.count(), 150) << "frames " << i - 1 << " and " << i;
    }
    const Json skipped = findEvent(result.out, "ticks_skipped");
    ASSERT_FALSE(skipped.is_null()) << result.out;
    EXPECT_GT(skipped.value("ticks", 0), 0) << result.out;
}

TEST(PtyCamera, FastRunWaitsForEachFramesAnswerOnTheRealClock) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // A camera this slow still gets every reply matched, even on the virtual clock.
    const std::string script = testsupport::writeTempFile("slow.ptz", "focus auto\nwait 1t\nfocus manual\n");
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start({PTZHOST_PATH, "--port", pty.slaveName(), "--fast", "--json", script}));
    cameraOnLine(pty, child, [](const CameraBytes &frame, std::size_t) {
        return CameraAnswer{testsupport::ackAndCompletion(frame), false, 350};
    });
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_FALSE(findEvent(result.out, "frame", {{"meaning", "focus mode: auto"}, {"replies", completedBy("90")}})
                     .is_null())
        << result.out;
    EXPECT_FALSE(findEvent(result.out, "end", endCounts(2, 2, 0, 0)).is_null()) << result.out;
}

// The screen the child wrote while the keys were typed; the keys must go out.
std::string screenAfterKeys(const PtyPair &pty, testsupport::ChildProcess &child, const std::string &keys) {
    const testsupport::TypedScreen typed = testsupport::typeKeys(pty, child, keys);
    EXPECT_TRUE(typed.typed) << typed.screen;
    return typed.screen;
}

TEST(InteractiveTerminal, KeysDriveTheCameraAndCtrlCRestoresTheTerminal) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startOnTerminal({PTZHOST_PATH, "--interactive"}, pty.slaveName()));

    // Right arrow, zoom tele, Shift+2 (store 2), recall 2; then Ctrl-C,
    // which stops everything and quits.
    const std::string screen = screenAfterKeys(pty, child, "\x1b[C+@2\x03");
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << screen;

    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u) << "canonical mode not restored";
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo not restored";
    EXPECT_NE(after.c_lflag & ISIG, 0u) << "signals not restored";

    EXPECT_NE(screen.find("pan/tilt         pan stop speed 28, tilt stop speed 28"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("zoom             stop"), std::string::npos) << screen;
    EXPECT_NE(screen.find("presets stored   2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("last recalled    2"), std::string::npos) << screen;
    EXPECT_NE(screen.find("frames rejected  0"), std::string::npos) << screen;
}

// ':' types a send or inquire line, checked as a script line is; the
// frame leaves at once and its replies are printed above the status line.
TEST(InteractiveTerminal, TypedSendAndInquireLinesGoOutAndShowTheirAnswers) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startOnTerminal({PTZHOST_PATH, "--interactive"}, pty.slaveName()));
    const std::string screen = screenAfterKeys(pty, child,
                                        ":inquire zoom-positionX\x7f\r"   // a slip taken back
                                        ":send 81 01 04 07 2 FF\r"          // refused: nothing sent
                                        ":move 1 2 3\r"                     // not a typed command
                                        ":send 8101043803FF\r"              // focus manual
                                        "\x03");
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << screen;
    EXPECT_NE(screen.find("81 09 04 47 FF zoom position inquiry  <- 90 50 00 00 00 00 FF completion with 4 data "
                          "bytes: zoom position 0000"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("typed command: expected an even number of hex digits after 'send', got 11"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("typed command: expected 'send HEX', 'inquire NAME' or 'camera K', got 'move 1 2 3'"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("81 01 04 38 03 FF focus mode: manual  <- 90 41 FF ACK, socket 1; 90 51 FF completion"),
              std::string::npos)
        << screen;
    // The refused lines sent nothing: the camera saw no bad frame.
    EXPECT_NE(screen.find("frames rejected  0"), std::string::npos) << screen;
}

// With --cameras, a typed camera line makes the keys drive that camera:
// the status line names it, its frames carry its address, and Ctrl-C
// stops every camera.
TEST(InteractiveTerminal, ATypedCameraLineMakesTheKeysDriveThatCamera) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startOnTerminal({PTZHOST_PATH, "--interactive", "--cameras", "2"}, pty.slaveName()));
    const std::string screen = screenAfterKeys(pty, child,
                                        ":camera 3\r"   // beyond --cameras: refused
                                        ":camera 2\r"
                                        "\x1b[C"        // pan right, on camera 2
                                        "\x03");
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << screen;
    EXPECT_NE(screen.find("typed command: expected a camera from 1 to 2 (--cameras 2), got '3'"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("camera 2: pan right 4000, tilt stop"), std::string::npos) << screen;
    const std::size_t second = screen.find("simulated camera 2, final state:");
    ASSERT_NE(second, std::string::npos) << screen;
    const std::size_t first = screen.find("simulated camera 1, final state:");
    ASSERT_NE(first, std::string::npos) << screen;
    const std::string one = screen.substr(first, second - first);
    const std::string two = screen.substr(second);
    // Camera 2 was told to pan, then to stop; camera 1 was told nothing to do.
    EXPECT_NE(two.find("pan/tilt         pan stop speed 28, tilt stop speed 28"), std::string::npos) << two;
    EXPECT_EQ(one.find("pan/tilt         pan stop speed 28"), std::string::npos) << one;
    EXPECT_NE(screen.find("frames rejected  0"), std::string::npos) << screen;
}

} // namespace

namespace {

// An interactive run over a real line, played from both masters: once the
// screen is up the right arrow is typed, every frame is answered with an
// ACK and a completion, and onPan runs when the first pan frame arrives.
struct PannedRun {
    std::string screen;
    std::vector<Bytes> frames;
    bool panned = false;            // the pan frame came and onPan ran
    Clock::time_point pannedAt;
    Clock::time_point ended;        // the child exited, or the time ran out
};

PannedRun panThen(PtyPair &terminal, PtyPair &line, testsupport::ChildProcess &child,
                  const std::function<void()> &onPan) {
    PannedRun run;
    bool typed = false;
    // The terminal is read between the line's frames, as the camera waits.
    const auto screenThenExited = [&] {
        pollfd p{terminal.master(), POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[512];
            const ssize_t n = read(terminal.master(), buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            run.screen.append(buffer, static_cast<std::size_t>(n));
        }
        if (!typed && contains(run.screen, "q quit")) {
            const std::string right = "\x1b[C";
            EXPECT_EQ(write(terminal.master(), right.data(), right.size()), 3);
            typed = true;
        }
        return child.exited();
    };
    const auto rule = [&](const CameraBytes &frame, std::size_t) {
        CameraAnswer answer{testsupport::ackAndCompletion(frame)};
        answer.then = [&run, &onPan, frame] {
            run.frames.push_back(frame);
            if (!run.panned && isPanTilt(frame) && !isPanTiltStop(frame)) {
                onPan(); // the camera pans right now
                run.panned = true;
                run.pannedAt = Clock::now();
            }
        };
        return answer;
    };
    testsupport::answerOnLine(line.master(), rule, screenThenExited, 30000);
    run.ended = Clock::now();
    return run;
}

bool endsStopped(const std::vector<Bytes> &frames) {
    const auto lastPanTilt =
        std::find_if(frames.rbegin(), frames.rend(), [](const Bytes &f) { return isPanTilt(f); });
    return lastPanTilt != frames.rend() && isPanTiltStop(*lastPanTilt);
}

// SIGQUIT too: raw keys must not take it over from the stop request.
class InteractiveSignal : public ::testing::TestWithParam<int> {};

TEST_P(InteractiveSignal, WithARealLineStopsTheCameraAndRestoresBoth) {
    const int signal = GetParam();
    PtyPair terminal;
    PtyPair line;
    ASSERT_TRUE(terminal.ok() && line.ok());
    scrambleLine(line.slave());
    const LineState lineBefore = lineState(line.slave());
    const LineState terminalBefore = lineState(terminal.slave());
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startOnTerminal({PTZHOST_PATH, "--interactive", "--port", line.slaveName()},
                                      terminal.slaveName()));
    const PannedRun run = panThen(terminal, line, child, [&] { child.signal(signal); });
    const testsupport::ChildResult result = child.finish(5000);
    ASSERT_TRUE(run.panned) << run.screen;
    EXPECT_EQ(result.exitCode, 128 + signal) << run.screen;
    // The stop frame a tick later, the exit a tick after it; room for a busy machine.
    EXPECT_LT(run.ended - run.pannedAt, std::chrono::milliseconds(1500));
    EXPECT_TRUE(endsStopped(run.frames)) << run.screen;
    EXPECT_EQ(lineState(line.slave()), lineBefore) << "the line's settings were not put back";
    EXPECT_EQ(lineState(terminal.slave()), terminalBefore) << "the terminal was not put back";
}

INSTANTIATE_TEST_SUITE_P(Signals, InteractiveSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         signalName);

// ptzhost --interactive on a terminal of its own, driving line.
bool startInteractive(const PtyPair &terminal, const PtyPair &line, testsupport::ChildProcess &child) {
    return terminal.ok() && line.ok() &&
           child.startOnTerminal({PTZHOST_PATH, "--interactive", "--port", line.slaveName()}, terminal.slaveName());
}

bool isManualFocus(const Bytes &frame) {
    return frame.size() == 6 && frame[1] == 0x01 && frame[2] == 0x04 && frame[3] == 0x38 && frame[4] == 0x03;
}

// Ctrl-C typed as a key, and q twice, quit once the queue is empty: the
// stop leaves, its answer is taken, and the driver's focus countdown is
// not waited for, so no manual-focus frame follows.
class InteractiveQuitNow : public ::testing::TestWithParam<const char *> {};

TEST_P(InteractiveQuitNow, StopsTheCameraAndLeavesWithoutTheCountdown) {
    PtyPair terminal;
    PtyPair line;
    testsupport::ChildProcess child;
    ASSERT_TRUE(startInteractive(terminal, line, child));
    const std::string keys = GetParam();
    const PannedRun run = panThen(terminal, line, child, [&] {
        EXPECT_EQ(write(terminal.master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    });
    const testsupport::ChildResult result = child.finish(5000);
    ASSERT_TRUE(run.panned) << run.screen;
    EXPECT_EQ(result.exitCode, 0) << run.screen;
    EXPECT_TRUE(endsStopped(run.frames)) << run.screen;
    EXPECT_TRUE(std::none_of(run.frames.begin(), run.frames.end(), isManualFocus)) << run.screen;
    // The stop a tick later, a quiet tick, the way out's tick; the
    // countdown would take 10 s.
    EXPECT_LT(run.ended - run.pannedAt, std::chrono::milliseconds(3000));
    EXPECT_NE(run.screen.find("reason: quit"), std::string::npos) << run.screen;
}

INSTANTIATE_TEST_SUITE_P(Keys, InteractiveQuitNow, ::testing::Values("\x03", "qq"),
                         [](const ::testing::TestParamInfo<const char *> &key) {
                             return std::string(key.param[0] == 'q' ? "QTwice" : "CtrlC");
                         });

// One q stops the camera and leaves the driver its countdown: the
// manual-focus frame it ends with is the run's last.
TEST(InteractiveQuit, OneQWaitsForTheCountdownAndItsManualFocusFrame) {
    PtyPair terminal;
    PtyPair line;
    testsupport::ChildProcess child;
    ASSERT_TRUE(startInteractive(terminal, line, child));
    const PannedRun run = panThen(terminal, line, child, [&] { EXPECT_EQ(write(terminal.master(), "q", 1), 1); });
    const testsupport::ChildResult result = child.finish(5000);
    ASSERT_TRUE(run.panned) << run.screen;
    EXPECT_EQ(result.exitCode, 0) << run.screen;
    EXPECT_TRUE(endsStopped(run.frames)) << run.screen;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_TRUE(isManualFocus(run.frames.back())) << hex(run.frames.back());
    EXPECT_NE(run.screen.find("leaving: the driver finishes its queue and the focus countdown"), std::string::npos)
        << run.screen;
}

} // namespace

namespace {

serialline::LineSettings at9600With8N1() {
    serialline::LineSettings settings;
    std::string error;
    EXPECT_TRUE(serialline::parseLineSettings("9600,8N1", settings, error)) << error;
    return settings;
}

TEST(SerialLink, TakesThePortAloneAndPutsItBackOnClose) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    scrambleLine(pty.slave());
    const LineState before = lineState(pty.slave());
    std::string error;
    std::unique_ptr<ptzhost::SerialLink> link =
        ptzhost::SerialLink::open(pty.slaveName(), at9600With8N1(), error);
    ASSERT_TRUE(link) << error;
    // Opening alone must set up the line; nothing has been sent yet.
    expectRawLineAt9600With8N1(pty.slave());
    std::string busy;
    // Refused although the same process asks again. A lock that a process shares with itself, as
    // fcntl record locks are, would let this second open through.
    EXPECT_FALSE(ptzhost::SerialLink::open(pty.slaveName(), at9600With8N1(), busy));
    EXPECT_EQ(busy, pty.slaveName() + " is busy");
    link->close();
    EXPECT_EQ(lineState(pty.slave()), before);
    link->close(); // a second close changes nothing
    EXPECT_EQ(lineState(pty.slave()), before);
    // Free again once closed.
    EXPECT_TRUE(ptzhost::SerialLink::open(pty.slaveName(), at9600With8N1(), error)) << error;
}

// A camera that keeps sending cannot hold one receive: it takes a bounded
// amount and returns, and the next one takes the rest.
TEST(SerialLink, OneReceiveTakesABoundedAmount) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::string error;
    std::unique_ptr<ptzhost::SerialLink> link =
        ptzhost::SerialLink::open(pty.slaveName(), at9600With8N1(), error);
    ASSERT_TRUE(link) << error;
    Bytes flood;
    // 1000 ACKs of 3 bytes make 3000 bytes. They are written after the link was opened, so the
    // line is raw by then and the bytes come through unchanged.
    for (int i = 0; i < 1000; ++i) {
        flood.insert(flood.end(), {0x90, 0x41, 0xFF});
    }
    ASSERT_EQ(write(pty.master(), flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
    std::vector<std::uint8_t> received;
    ASSERT_TRUE(link->receive(1000, received, error)) << error;
    EXPECT_GT(received.size(), 0u);
    // A receive may go somewhat past mostBytesPerReceive, but by less than 256 bytes.
    EXPECT_LT(received.size(), ptzhost::mostBytesPerReceive + 256);
    // receive adds to the end of the vector and does not replace it, which is why the parts can be
    // compared with the whole flood afterwards. The count of 100 only keeps the loop from running
    // forever.
    for (int i = 0; i < 100 && received.size() < flood.size(); ++i) {
        ASSERT_TRUE(link->receive(100, received, error)) << error;
    }
    EXPECT_EQ(received, flood);
}

TEST(SerialLink, NeverSendsSoonerThanTheLineCarriesTheMessageBefore) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    std::string error;
    std::unique_ptr<ptzhost::SerialLink> link =
        ptzhost::SerialLink::open(pty.slaveName(), at9600With8N1(), error);
    ASSERT_TRUE(link) << error;
    // 48 bytes of 10 bits each take 50 ms at 9600 baud.
    const Bytes first(48, 0x00);
    const Bytes second = {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF};
    // A pseudo-terminal passes bytes on at once, whatever its baud rate, so the 50 ms measured
    // here can only come from the pacing in send. The clock starts before the first send, which
    // opens that period.
    const auto start = Clock::now();
    ASSERT_TRUE(link->send(first, error)) << error;
    ASSERT_TRUE(link->send(second, error)) << error;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Only a lower limit, since a busy machine may take longer. The conversion cuts off fractions,
    // so even 49.9 ms would fail.
    EXPECT_GE(elapsed.count(), 50);
    std::size_t got = 0;
    std::uint8_t buffer[64];
    pollfd p{pty.master(), POLLIN, 0};
    // 48 + 6 = 54 bytes. The loop ends when all are there or when the line stays quiet for a
    // second, and the check below then reports how many arrived.
    while (got < 54 && poll(&p, 1, 1000) > 0) {
        const ssize_t n = read(pty.master(), buffer, sizeof buffer);
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    EXPECT_EQ(got, 54u) << "both messages reach the line";
}

// An adapter unplugged and plugged in again, as a name that points to its
// device (like /dev/serial/by-id/...): the line fails, opening it again
// fails while nothing is there, and succeeds once a device is there again,
// whose line then carries the frames.
TEST(SerialLink, ADeviceThatVanishedIsOpenedAgainOnceItIsBack) {
    const std::string name = ::testing::TempDir() + "ptzhost-adapter-" + std::to_string(::getpid());
    auto first = std::make_unique<PtyPair>();
    ASSERT_TRUE(first->ok());
    ASSERT_EQ(symlink(first->slaveName().c_str(), name.c_str()), 0);
    std::string error;
    std::unique_ptr<ptzhost::SerialLink> link = ptzhost::SerialLink::open(name, at9600With8N1(), error);
    ASSERT_TRUE(link) << error;

    first.reset(); // unplugged
    unlink(name.c_str());
    std::vector<std::uint8_t> received;
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) {
        failed = !link->receive(50, received, error);
    }
    EXPECT_TRUE(failed) << "a vanished device fails the line";
    std::string again;
    EXPECT_FALSE(link->reopen(300, nullptr, again));
    EXPECT_NE(again.find(name), std::string::npos) << again;

    PtyPair second; // plugged in again
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(symlink(second.slaveName().c_str(), name.c_str()), 0);
    EXPECT_TRUE(link->reopen(300, nullptr, again)) << again;
    unlink(name.c_str());
    expectRawLineAt9600With8N1(second.slave());
    const Bytes stop = {0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF};
    ASSERT_TRUE(link->send(stop, error)) << error;
    Bytes got(stop.size());
    std::size_t n = 0;
    pollfd p{second.master(), POLLIN, 0};
    while (n < got.size() && poll(&p, 1, 1000) > 0) {
        const ssize_t r = read(second.master(), got.data() + n, got.size() - n);
        n += r > 0 ? static_cast<std::size_t>(r) : 0;
    }
    EXPECT_EQ(got, stop);
}

} // namespace
