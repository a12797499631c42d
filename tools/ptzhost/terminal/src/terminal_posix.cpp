// The terminal on POSIX systems, through termios.
#include "terminal/terminal.h"
#include "terminal/bottom_line.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ptzhost {
namespace {

// Shared with the signal handler and the atexit hook, which may run while
// the object that set them up is gone.
termios savedSettings{};
volatile std::sig_atomic_t rawActive = 0;
bool hooksInstalled = false;

constexpr std::size_t longestSequence = 16;
constexpr const char showCursor[] = "\r\n\x1b[?25h";

void restoreTerminal() noexcept {
    if (rawActive != 0) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
        (void)!write(STDOUT_FILENO, showCursor, sizeof showCursor - 1);
        rawActive = 0;
    }
}

extern "C" void restoreAtExit() {
    restoreTerminal();
}

void installHooks() {
    if (hooksInstalled) {
        return;
    }
    hooksInstalled = true;
    // Signals are the tool's: they stop the camera first, and a second one
    // puts the terminal back through restoreTerminalNow().
    std::atexit(restoreAtExit);
}

// Arrow keys arrive as ESC [ A..D or ESC O A..D, maybe with modifiers in
// between (ESC [ 1 ; 2 A). Returns the bytes the key took, 0 if incomplete.
std::size_t takeEscape(const std::string &in, KeyPress &key) {
    if (in.size() < 2) {
        return 0;
    }
    if (in[1] != '[' && in[1] != 'O') {
        key = {Key::other, 0};
        return 1;
    }
    std::size_t i = 2;
    while (i < in.size() && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) {
        ++i;
    }
    if (i >= in.size()) {
        return 0;
    }
    switch (in[i]) {
    case 'A': key = {Key::up, 0}; break;
    case 'B': key = {Key::down, 0}; break;
    case 'C': key = {Key::right, 0}; break;
    case 'D': key = {Key::left, 0}; break;
    default: key = {Key::other, 0}; break;
    }
    return i + 1;
}

// One key from the front of the buffer; the bytes it took, 0 if incomplete.
std::size_t takeKey(const std::string &in, KeyPress &key) {
    if (in[0] == '\x1b') {
        return takeEscape(in, key);
    }
    key = keyForChar(in[0]);
    return 1;
}

} // namespace

bool haveTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool RawTerminal::enter(std::string &error) {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
        error = "--interactive needs a terminal on standard input";
        return false;
    }
    installHooks();
    termios raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    rawActive = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        rawActive = 0;
        error = "cannot switch the terminal to raw mode";
        return false;
    }
    std::fputs("\x1b[?25l", stdout); // hide the cursor under the status line
    active_ = true;
    return true;
}

void RawTerminal::leave() {
    if (active_) {
        std::fflush(stdout);
        restoreTerminal();
        active_ = false;
    }
}

void restoreTerminalNow(void *) noexcept {
    restoreTerminal();
}

KeyPress RawTerminal::readKey(int timeoutMs) {
    KeyPress key;
    std::size_t used = pending_.empty() ? 0 : takeKey(pending_, key);
    if (used == 0) {
        // Nothing buffered, or an escape sequence cut by the read: wait for
        // more, but only briefly for the rest of a sequence.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        char buffer[64];
        const ssize_t n = poll(&p, 1, pending_.empty() ? timeoutMs : 30) > 0
                              ? read(STDIN_FILENO, buffer, sizeof buffer)
                              : 0;
        if (n > 0) {
            pending_.append(buffer, static_cast<std::size_t>(n));
            used = takeKey(pending_, key);
            if (used == 0 && pending_.size() > longestSequence) {
                key = {Key::other, 0};
                used = pending_.size();
            }
        } else if (!pending_.empty()) {
            key = {Key::other, 0, '\x1b'}; // a lone ESC
            used = pending_.size();
        }
    }
    if (used == 0) {
        return {};
    }
    pending_.erase(0, used);
    return key;
}

bool outputIsTerminal() {
    return isatty(STDOUT_FILENO) != 0;
}

int outputColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void writeOutputNow(const char *bytes, std::size_t count) noexcept {
    while (count > 0) {
        const ssize_t n = write(STDOUT_FILENO, bytes, count);
        if (n <= 0) {
            return;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

} // namespace ptzhost
