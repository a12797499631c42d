// The terminal while the interactive mode runs: raw keys, one status line,
// and the terminal's own settings put back on every way out: leave(),
// exit(), and restoreTerminalNow() from the tool's handler of a forced
// exit. terminal_posix.cpp uses termios, terminal_win32.cpp the
// console API.
#ifndef PTZHOST_TERMINAL_TERMINAL_H
#define PTZHOST_TERMINAL_TERMINAL_H

#include <string>

#include "terminal/keymap.h"

namespace ptzhost {

// True if standard input is a terminal (a console on Windows).
bool haveTerminal();

// Puts the terminal's settings back if raw keys are on; async-signal-safe
// on POSIX. The argument is unused (the shape of a forced-exit restore).
void restoreTerminalNow(void *) noexcept;

class RawTerminal {
public:
    RawTerminal() = default;
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;
    ~RawTerminal() { leave(); }

    // Switches standard input to raw keys; false with error if it is not a terminal.
    bool enter(std::string &error);
    // Restores the terminal; safe to call more than once.
    void leave();

    // Waits at most timeoutMs for a key.
    KeyPress readKey(int timeoutMs);
    // Rewrites the status line in place, cut to the terminal's width.
    void showStatus(const std::string &status);
    // Prints a whole line above the status line.
    void printLine(const std::string &line);

private:
    int width() const;
    bool active_ = false;
    std::string pending_; // bytes read but not yet taken as keys
};

} // namespace ptzhost

#endif
