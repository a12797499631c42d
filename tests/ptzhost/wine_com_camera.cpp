// ptzhost.exe on a Windows COM port under Wine: COM5 is a link in the Wine
// prefix to a pseudo-terminal that this program opens and plays the camera
// on. It checks the frames in order, 9600 8N1 raw while the tool runs, the
// line's settings put back after it exits, and a reply decoded in the
// tool's output. A native program, built with the host's compiler beside
// the Windows build.
//
// wine_com_camera WINE PTZHOST_EXE PORT SCRIPT EXPECTED_FRAME...
//
// PORT is the name given to --port ("COM5", "com6:", ...); its number picks
// the link in $WINEPREFIX/dosdevices (default ~/.wine), which is removed at
// the end.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/line_camera.h"
#include "visca/hex.h"

// Handed to posix_spawn, so that Wine runs with the same WINEPREFIX and HOME from which main works
// out the link's place.
extern char **environ;

namespace {

int failures = 0;

// A failed check is counted and the run goes on, so that one run under Wine shows everything that
// is wrong; main turns the count into the exit status.
void check(bool ok, const std::string &what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::string hex(const std::vector<std::uint8_t> &bytes) {
    return visca::hexBytes(bytes);
}

// The part of the settings that has to come back after the tool exits. Local, input and output
// modes are not in it, so a difference there fails nothing.
struct LineState {
    speed_t in, out;
    tcflag_t size, parity, stop;
    bool operator==(const LineState &) const = default;
};

LineState lineState(const termios &t) {
    return {cfgetispeed(&t), cfgetospeed(&t), t.c_cflag & CSIZE, t.c_cflag & (PARENB | PARODD),
            t.c_cflag & CSTOPB};
}

std::string describe(const termios &t) {
    // Flags are in octal, as the system's headers write them. The speeds are raw speed_t values,
    // which termios does not promise to be the baud.
    char text[160];
    std::snprintf(text, sizeof text, "speed %u/%u cflag %o iflag %o oflag %o lflag %o",
                  static_cast<unsigned>(cfgetispeed(&t)), static_cast<unsigned>(cfgetospeed(&t)),
                  static_cast<unsigned>(t.c_cflag), static_cast<unsigned>(t.c_iflag),
                  static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_lflag));
    return text;
}

void checkRaw9600With8N1(const termios &t) {
    const std::string now = " (" + describe(t) + ")";
    check(cfgetospeed(&t) == B9600 && cfgetispeed(&t) == B9600, "9600 baud while running" + now);
    check((t.c_cflag & CSIZE) == CS8, "8 data bits while running" + now);
    check((t.c_cflag & PARENB) == 0, "no parity while running" + now);
    check((t.c_cflag & CSTOPB) == 0, "1 stop bit while running" + now);
    check((t.c_lflag & (ICANON | ECHO | ISIG)) == 0, "raw local modes while running" + now);
    check((t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) == 0, "raw input modes while running" + now);
    check((t.c_oflag & OPOST) == 0, "no output processing while running" + now);
}

} // namespace

// The exit status is 0 when all checks hold, 1 when one failed, and 2 when the arguments or the
// setup stopped the run before there was anything to check.
int main(int argc, char **argv) {
    // Four arguments and at least one expected frame, which is argv[5].
    if (argc < 6) {
        std::fprintf(stderr, "usage: wine_com_camera WINE PTZHOST_EXE PORT SCRIPT EXPECTED_FRAME...\n");
        return 2;
    }
    const std::string port = argv[3];
    const std::size_t digits = port.find_first_of("0123456789");
    if (digits == std::string::npos) {
        std::fprintf(stderr, "no port number in '%s'\n", port.c_str());
        return 2;
    }
    // For "com6:" the digits start at 3 and end before 4, which gives "6". For "COM5" nothing
    // follows the digits, so the search gives npos; npos - 3 is still longer than the rest, and
    // substr stops at the end with "5".
    const std::string number = port.substr(digits, port.find_first_not_of("0123456789", digits) - digits);
    const char *home = std::getenv("HOME");
    const char *given = std::getenv("WINEPREFIX");
    const std::string prefix = given != nullptr ? given : std::string(home != nullptr ? home : ".") + "/.wine";
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    // Neither end may pass to the child, which is to reach the line through the COM link alone.
    // This program keeps its own slave open to the end: the settings are read through it, and on
    // Linux a read on the master fails with EIO while no slave is open.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);

    // A state the tool has to change: 38400 baud, 7E2, cooked.
    termios t{};
    tcgetattr(slave, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(slave, TCSANOW, &t);
    termios before{};
    // Read back instead of kept from t: tcsetattr reports success even if it could apply only some
    // of the changes, and the comparison at the end needs what the line really had.
    tcgetattr(slave, &before);

    const std::string dosdevices = std::string(prefix) + "/dosdevices";
    // The directory is mostly there already, so the result is not looked at; if it cannot be made,
    // symlink fails below and says so.
    mkdir(dosdevices.c_str(), 0755);
    const std::string link = dosdevices + "/com" + number;
    // symlink does not replace an existing name, so a link left by an earlier run has to go first.
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) {
        std::perror("symlink");
        return 2;
    }

    char outPath[] = "/tmp/wine_com_camera_XXXXXX";
    const int out = mkstemp(outPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the output goes to the file, where it is searched after the exit; the errors stay on
    // this program's own.
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args = {argv[1], argv[2], const_cast<char *>("--port"), argv[3],
                                const_cast<char *>("--fast"), argv[4], nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, args.data(), environ) != 0) {
        std::perror("posix_spawn");
        unlink(link.c_str());
        return 2;
    }
    close(out);

    // The camera: ACK and completion for every frame, the line's settings
    // checked when the first one has come.
    std::vector<testsupport::CameraBytes> frames;
    const testsupport::CameraRule rule = [&](const testsupport::CameraBytes &frame, std::size_t index) {
        if (index == 1) {
            termios running{};
            // The settings belong to the terminal and not to a descriptor, so this program's slave
            // shows what the tool has set through the link. This has to happen while the tool
            // still holds the port, before it puts them back.
            tcgetattr(slave, &running);
            checkRaw9600With8N1(running);
        }
        frames.push_back(frame);
        return testsupport::CameraAnswer{testsupport::ackAndCompletion(frame)};
    };
    int status = -1;
    // True only for the call that finds the exit: it reaps the child and fills status, and a later
    // waitpid on the same pid would give -1.
    const auto exitedNow = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    const testsupport::LineRun run = testsupport::answerOnLine(master, rule, exitedNow, 60000);
    const bool exited = run.done;
    // Without an exit in time the child has not been reaped, so pid is still its own and can be
    // killed and waited for.
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    unlink(link.c_str());

    check(exited, "ptzhost.exe finished within 60 s");
    // After a SIGKILL, WIFEXITED is false and the message shows -1.
    check(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "exit status 0, got " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    check(run.frames > 0, "a frame arrived");
    termios after{};
    tcgetattr(slave, &after);
    check(lineState(after) == lineState(before),
          "settings put back: before " + describe(before) + ", after " + describe(after));
    std::vector<std::string> expected(argv + 5, argv + argc);
    std::string got;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        got += (i ? ", " : "") + hex(frames[i]);
    }
    std::string want;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        want += (i ? ", " : "") + expected[i];
    }
    // Both lists are joined with ", " and compared as text, so one check covers the bytes, the
    // order and a frame too many or too few.
    check(got == want, "frames in order: expected " + want + ", got " + got);
    std::ifstream file(outPath);
    std::stringstream text;
    text << file.rdbuf();
    unlink(outPath);
    check(text.str().find("  <- 90 41 FF ACK, socket 1; 90 51 FF completion, socket 1") != std::string::npos,
          "a decoded reply in the output");
    check(text.str().find("camera on " + port + ",") != std::string::npos, "the port named in the output");
    // The tool's output is long and of use only when something failed.
    if (failures > 0) {
        std::fprintf(stderr, "ptzhost.exe said:\n%s", text.str().c_str());
    }
    close(master);
    close(slave);
    return failures == 0 ? 0 : 1;
}
