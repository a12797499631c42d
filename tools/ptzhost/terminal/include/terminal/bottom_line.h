// One line at the bottom of standard output, written in place and taken
// away again before anything else is written there. Carriage return and
// spaces only, no escape sequences: every terminal and the Windows console
// show it alike. bottom_line.cpp; the platform parts in terminal_posix.cpp
// and terminal_win32.cpp.
#ifndef PTZHOST_TERMINAL_BOTTOM_LINE_H
#define PTZHOST_TERMINAL_BOTTOM_LINE_H

#include <cstddef>
#include <string>

namespace ptzhost {

// True if standard output is a terminal (a console on Windows).
bool outputIsTerminal();
// The width of the terminal on standard output; 80 when it cannot tell.
int outputColumns();

class BottomLine {
public:
    BottomLine() = default;
    BottomLine(const BottomLine &) = delete;
    BottomLine &operator=(const BottomLine &) = delete;
    ~BottomLine() { clear(); }

    // The characters a line may have: the terminal's width but the last
    // column, which some terminals wrap on.
    static std::size_t room();
    // Writes text over the line, cut to room() so that it never wraps; the
    // cursor stays on the line.
    void show(const std::string &text);
    // Blanks the line and puts the cursor at its start; nothing when it is
    // not shown.
    void clear();
    bool shown() const noexcept;
};

// Blanks a shown bottom line from the handler of a forced exit;
// async-signal-safe on POSIX. The argument is unused.
void clearBottomLineNow(void *) noexcept;

// Writes bytes to standard output at once, past stdio; async-signal-safe
// on POSIX.
void writeOutputNow(const char *bytes, std::size_t count) noexcept;

} // namespace ptzhost

#endif
