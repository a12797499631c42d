// The status line as a user sees it: ptzhost with its standard output on a
// pseudo-terminal draws it between its lines and takes it away at the end,
// also when a signal ends the run; with the output in a file, or --json on
// the terminal, none of it is written.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string marker = "camera 1: pan ";

// A terminal 120 columns wide (or as given), and what ptzhost writes on it.
struct Terminal {
    explicit Terminal(unsigned short columns = 120) : pty(columns) {}
    testsupport::PtyPair pty;

    // Reads what arrives for at most timeoutMs, until until() holds.
    template <typename Until> void read(std::string &screen, int timeoutMs, Until until) const {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline && !until()) {
            pollfd p{pty.master(), POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0) {
                char buffer[4096];
                const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
                if (n > 0) {
                    screen.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }
};

// Runs ptzhost on the terminal until it exits; what the terminal received.
std::string onTerminal(const Terminal &t, const std::vector<std::string> &argv, int &exitCode) {
    testsupport::ChildProcess child;
    std::string screen;
    if (!child.startOnTerminal(argv, t.pty.slaveName())) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return screen;
    }
    t.read(screen, 30000, [&] { return child.exited(); });
    t.read(screen, 200, [] { return false; }); // what is still on its way
    exitCode = child.finish(1000).exitCode;
    return screen;
}

// The lines as they stay on the screen: each line's text after its last
// carriage return (the terminal turns "\n" into "\r\n").
std::vector<std::string> visibleLines(const std::string &screen) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = screen.find("\r\n"); at != std::string::npos; at = screen.find("\r\n", from)) {
        const std::string line = screen.substr(from, at - from);
        const std::size_t cr = line.rfind('\r');
        lines.push_back(cr == std::string::npos ? line : line.substr(cr + 1));
        from = at + 2;
    }
    return lines;
}

// After the last status line drawn, it is blanked: a carriage return,
// spaces over it, a carriage return.
bool clearedAfterLastDraw(const std::string &screen) {
    const std::size_t last = screen.rfind(marker);
    if (last == std::string::npos) {
        return false;
    }
    const std::size_t end = screen.find('\r', last);
    if (end == std::string::npos || end + 1 >= screen.size()) {
        return false;
    }
    const std::size_t blankEnd = screen.find_first_not_of(' ', end + 1);
    return blankEnd != std::string::npos && blankEnd > end + (end - last) && screen[blankEnd] == '\r';
}

// Focus mode frames only: no movement, so no ten-second focus countdown.
const char *const shortRun = "focus manual\nwait 1s\nfocus auto\nwait 600ms\nfocus manual\n";

TEST(StatusLineOnATerminal, IsDrawnBetweenTheLinesAndClearedAtTheEnd) {
    Terminal t;
    ASSERT_FALSE(t.pty.slaveName().empty());
    int exitCode = -1;
    const std::string screen =
        onTerminal(t, {PTZHOST_PATH, testsupport::writeTempFile("status.ptz", shortRun)}, exitCode);
    EXPECT_EQ(exitCode, 0) << screen;
    EXPECT_NE(screen.find(marker + "0 tilt 0 zoom 0, focus manual, 0 waiting"), std::string::npos) << screen;
    EXPECT_NE(screen.find(marker + "0 tilt 0 zoom 0, focus auto, 0 waiting"), std::string::npos) << screen;
    EXPECT_TRUE(clearedAfterLastDraw(screen)) << screen;
    bool ended = false;
    for (const std::string &line : visibleLines(screen)) {
        EXPECT_EQ(line.find(marker), std::string::npos) << "a line written over the status line: " << line;
        ended = ended || line.find("] end: ") != std::string::npos;
    }
    EXPECT_TRUE(ended) << screen;
    EXPECT_GT(screen.rfind("] end: "), screen.rfind(marker)) << "the end line comes after the status line went";
}

TEST(StatusLineOnATerminal, IsClearedWhenASignalEndsTheRun) {
    Terminal t;
    ASSERT_FALSE(t.pty.slaveName().empty());
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startOnTerminal(
        {PTZHOST_PATH, testsupport::writeTempFile("long.ptz", "move 3000 0 0\nwait 30s\n")}, t.pty.slaveName()));
    std::string screen;
    t.read(screen, 10000, [&] { return screen.find(marker + "3000 tilt 0 zoom 0, focus auto") != std::string::npos; });
    ASSERT_NE(screen.find(marker + "3000"), std::string::npos) << screen;
    child.signal(SIGTERM);
    t.read(screen, 10000, [&] { return child.exited(); });
    t.read(screen, 200, [] { return false; });
    EXPECT_EQ(child.finish(1000).exitCode, 128 + SIGTERM) << screen;
    EXPECT_TRUE(clearedAfterLastDraw(screen)) << screen;
    for (const std::string &line : visibleLines(screen)) {
        EXPECT_EQ(line.find(marker), std::string::npos) << "a line written over the status line: " << line;
    }
}

// Three cameras on an 80-column terminal: every camera has its part, in
// the shorter form, and no drawn line reaches the last column. The line is
// there from the first tick, before the first call (on the virtual clock
// the first line is drawn at once).
TEST(StatusLineOnATerminal, FitsThreeCamerasInEightyColumnsFromTheFirstTick) {
    Terminal t(80);
    ASSERT_FALSE(t.pty.slaveName().empty());
    int exitCode = -1;
    const std::string script =
        testsupport::writeTempFile("three.ptz", "wait 600ms\ncamera 3\nfocus auto\nwait 600ms\n");
    const std::string screen = onTerminal(t, {PTZHOST_PATH, "--fast", "--cameras", "3", script}, exitCode);
    EXPECT_EQ(exitCode, 0) << screen;
    const std::string first = "\rcam 1: 0/0/0 ? 0w | cam 2: 0/0/0 ? 0w | cam 3: 0/0/0 ? 0w";
    const std::size_t drawn = screen.find(first);
    ASSERT_NE(drawn, std::string::npos) << screen;
    EXPECT_LT(drawn, screen.find("focus auto")) << "drawn before the first call's line";
    for (std::size_t at = screen.find("\rcam 1: "); at != std::string::npos; at = screen.find("\rcam 1: ", at + 1)) {
        const std::size_t end = screen.find_first_of("\r\n", at + 1);
        const std::string drawnLine = screen.substr(at + 1, end - at - 1);
        const std::size_t text = drawnLine.find_last_not_of(' ');
        EXPECT_LT(text + 1, 80u) << drawnLine;
        EXPECT_NE(drawnLine.find("cam 3: "), std::string::npos) << drawnLine;
    }
}

// On the virtual clock: the first status line is drawn at once, whatever the
// clock, so a line that should not be there would show in a fast run too.
TEST(StatusLineOnATerminal, IsNotWrittenToAFileNorWithJson) {
    const std::string script = testsupport::writeTempFile("quiet.ptz", shortRun);
    const testsupport::ChildResult toFile = testsupport::runChild({PTZHOST_PATH, "--fast", script});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_NE(toFile.out.find("] end: "), std::string::npos);
    EXPECT_EQ(toFile.out.find(marker), std::string::npos) << toFile.out;
    EXPECT_EQ(toFile.out.find('\r'), std::string::npos) << toFile.out;

    Terminal t;
    ASSERT_FALSE(t.pty.slaveName().empty());
    int exitCode = -1;
    const std::string screen = onTerminal(t, {PTZHOST_PATH, "--fast", "--json", script}, exitCode);
    EXPECT_EQ(exitCode, 0) << screen;
    EXPECT_NE(screen.find("{\"event\":\"end\""), std::string::npos) << screen;
    EXPECT_EQ(screen.find(marker), std::string::npos) << screen;
    for (std::size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1)) {
        ASSERT_TRUE(at + 1 < screen.size() && screen[at + 1] == '\n') << "a bare carriage return: " << screen;
    }
}

} // namespace
