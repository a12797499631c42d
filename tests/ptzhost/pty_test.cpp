// ptzhost on pseudo-terminals: as the camera's line, where the test plays
// the camera on the master side, checks the line settings the tool applied,
// answers every frame and compares the frames with what the script asked
// for; and as the user's terminal in interactive mode.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

std::string hex(const Bytes &bytes) {
    std::string text;
    char pair[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += pair;
    }
    return text;
}

class PtyPair {
public:
    PtyPair() {
        char name[128] = {};
        ok_ = openpty(&master_, &slave_, name, nullptr, nullptr) == 0;
        if (ok_) {
            slaveName_ = name;
            fcntl(master_, F_SETFD, FD_CLOEXEC);
            fcntl(slave_, F_SETFD, FD_CLOEXEC);
        }
    }
    ~PtyPair() {
        if (ok_) {
            close(master_);
            close(slave_);
        }
    }
    bool ok() const { return ok_; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string &slaveName() const { return slaveName_; }

private:
    bool ok_ = false;
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

// Puts the line in a state ptzhost has to change: 38400 baud, 7E2, cooked.
void scrambleLine(int fd) {
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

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

struct CameraRun {
    std::vector<Bytes> frames;
    bool settingsChecked = false;
    bool childExited = false;
};

// Reads frames from the master side until the child exits or time runs out;
// answers each frame with ACK and completion, or with the error given for
// its index.
CameraRun playCamera(const PtyPair &pty, testsupport::Child &child, int errorFrame,
                     std::uint8_t errorCode) {
    CameraRun run;
    Bytes partial;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (child.exited()) {
            run.childExited = true;
            break;
        }
        pollfd p{pty.master(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        std::uint8_t buffer[256];
        const ssize_t n = read(pty.master(), buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            partial.push_back(buffer[i]);
            if (buffer[i] != 0xFF && partial.size() < 32) {
                continue;
            }
            if (!run.settingsChecked) {
                expectRawLineAt9600With8N1(pty.slave());
                run.settingsChecked = true;
            }
            const auto z = static_cast<std::uint8_t>(((partial[0] & 0x07) + 8) << 4);
            Bytes reply;
            if (static_cast<int>(run.frames.size()) == errorFrame) {
                reply = {z, 0x61, errorCode, 0xFF};
            } else {
                reply = {z, 0x41, 0xFF, z, 0x51, 0xFF};
            }
            EXPECT_EQ(write(pty.master(), reply.data(), reply.size()),
                      static_cast<ssize_t>(reply.size()));
            run.frames.push_back(partial);
            partial.clear();
        }
    }
    EXPECT_TRUE(partial.empty()) << "unfinished frame " << hex(partial);
    return run;
}

TEST(PtyCamera, ReceivesTheScriptsFramesOnARawLineAndTheHostDecodesTheReplies) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    scrambleLine(pty.slave());
    const std::string script = testsupport::writeTempFile(
        "pty.ptz", "move 3000 0 0\nwait 2t\nmove -3000 3000 40\nwait 2t\nstop\n"
                   "preset store 2\nwait 3t\nfocus -200\niris -1\n");
    testsupport::Child child;
    ASSERT_TRUE(child.start(
        {PTZHOST_PATH, "--port", pty.slaveName(), "--fast", "--address", "2", script}));

    // The store frame, the sixth, is refused with "not executable" on socket 1.
    const CameraRun run = playCamera(pty, child, 6, 0x41);
    EXPECT_TRUE(run.childExited) << "ptzhost did not finish";
    const testsupport::ChildResult result = child.finish(5000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(run.settingsChecked);

    const std::vector<std::string> expected = {
        "83 01 04 38 02 FF",          // movement switches to auto focus first
        "83 01 06 01 A6 28 02 03 FF", // pan right 3000
        "83 01 06 01 A6 88 01 01 FF", // pan left 3000, tilt up 3000
        "83 01 04 07 23 FF",          // zoom tele level 4
        "83 01 06 01 28 28 03 03 FF", // stop pan and tilt
        "83 01 04 07 00 FF",          // stop zoom
        "83 01 04 3F 01 02 FF",       // preset store 2
        "83 01 04 08 20 FF",          // focus far, level -1
        "83 01 04 0B 03 FF",          // iris down
        "83 01 04 38 03 FF",          // manual focus once the countdown runs out
    };
    std::vector<std::string> got;
    for (const Bytes &frame : run.frames) {
        got.push_back(hex(frame));
    }
    EXPECT_EQ(got, expected);

    EXPECT_NE(result.out.find("camera on " + pty.slaveName()), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("pan/tilt drive: pan right speed A6, tilt stop speed 28  <- B0 41 FF "
                              "ACK, socket 1; B0 51 FF completion, socket 1"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("preset store: 2  <- B0 61 41 FF error, socket 1: command not "
                              "executable"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("no reply"), std::string::npos) << result.out;
}

TEST(PtyCamera, AHostWithAMuteCameraStillFinishes) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const std::string script = testsupport::writeTempFile("mute.ptz", "focus auto\n");
    const testsupport::ChildResult result = testsupport::runChild(
        {PTZHOST_PATH, "--port", pty.slaveName(), "--fast", script}, "", 60000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("focus mode: auto  <- no reply"), std::string::npos) << result.out;
}

// Reads what the child writes to the terminal until it exits, so that it
// never blocks on a full terminal buffer; sends keys once it is ready.
std::string typeKeys(const PtyPair &pty, testsupport::Child &child, const std::string &keys) {
    std::string screen;
    bool typed = false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && !child.exited()) {
        pollfd p{pty.master(), POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[512];
            const ssize_t n = read(pty.master(), buffer, sizeof buffer);
            if (n > 0) {
                screen.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (!typed && screen.find("q quit") != std::string::npos) {
            EXPECT_EQ(write(pty.master(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
            typed = true;
        }
    }
    // What it wrote just before it exited is still in the terminal's buffer.
    pollfd rest{pty.master(), POLLIN, 0};
    while (poll(&rest, 1, 0) > 0 && (rest.revents & POLLIN) != 0) {
        char buffer[512];
        const ssize_t n = read(pty.master(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        screen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(typed) << screen;
    return screen;
}

TEST(InteractiveTerminal, KeysDriveTheCameraAndCtrlCRestoresTheTerminal) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);
    testsupport::Child child;
    ASSERT_TRUE(child.startOnTerminal({PTZHOST_PATH, "--interactive"}, pty.slaveName()));

    // Right arrow, zoom tele, Shift+2 (store 2), recall 2; then Ctrl-C,
    // which stops everything and quits.
    const std::string screen = typeKeys(pty, child, "\x1b[C+@2\x03");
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

} // namespace
