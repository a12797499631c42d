// The terminal on Windows, through the console API.
#include "terminal/terminal.h"
#include "terminal/bottom_line.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace ptzhost {
namespace {

// Shared with the handler of a forced exit and the atexit hook.
DWORD savedMode = 0;
volatile LONG rawActive = 0;
bool hooksInstalled = false;

HANDLE input() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

// Reached from leave(), from the atexit hook and from restoreTerminalNow(). The exchange reads and
// clears the flag in one step, so after one enter() only the first caller writes the saved mode
// back.
void restoreConsole() noexcept {
    if (InterlockedExchange(&rawActive, 0) != 0) {
        SetConsoleMode(input(), savedMode);
    }
}

extern "C" void restoreAtExit() {
    restoreConsole();
}

void installHooks() {
    if (!hooksInstalled) {
        hooksInstalled = true;
        std::atexit(restoreAtExit);
    }
}

// Arrow keys carry no character, so they are matched by key code first; the zero test below would
// otherwise turn them into Key::none.
KeyPress keyForEvent(const KEY_EVENT_RECORD &e) {
    switch (e.wVirtualKeyCode) {
    case VK_LEFT: return {Key::left, 0};
    case VK_RIGHT: return {Key::right, 0};
    case VK_UP: return {Key::up, 0};
    case VK_DOWN: return {Key::down, 0};
    default: break;
    }
    if (e.uChar.AsciiChar == 0) {
        return {Key::none, 0}; // Shift, Ctrl and other keys without a character
    }
    return keyForChar(e.uChar.AsciiChar);
}

} // namespace

// GetConsoleMode fails on a handle that is no console, so input from a pipe or a file gives false.
bool haveTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(input(), &mode) != 0;
}

bool RawTerminal::enter(std::string &error) {
    if (!GetConsoleMode(input(), &savedMode)) {
        error = "--interactive needs a console on standard input";
        return false;
    }
    installHooks();
    // Set before the mode changes, so that an exit in between still restores it; cleared again if
    // the change fails.
    rawActive = 1;
    // Without processed input, Ctrl-C arrives as a key instead of a signal.
    const DWORD raw = savedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                     ENABLE_PROCESSED_INPUT);
    if (!SetConsoleMode(input(), raw)) {
        rawActive = 0;
        error = "cannot switch the console to raw input";
        return false;
    }
    active_ = true;
    return true;
}

void RawTerminal::leave() {
    if (active_) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        restoreConsole();
        active_ = false;
    }
}

void restoreTerminalNow(void *) noexcept {
    restoreConsole();
}

// Takes at most one event from the queue. A key release or a mouse event is used up and gives an
// empty KeyPress, so an empty result can come before the timeout has passed. A timeout of -1
// becomes INFINITE in the cast.
KeyPress RawTerminal::readKey(int timeoutMs) {
    if (WaitForSingleObject(input(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
        return {};
    }
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputA(input(), &record, 1, &count) || count == 0 ||
        record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
        return {};
    }
    return keyForEvent(record.Event.KeyEvent);
}

bool outputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int outputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // Both window edges are inclusive: Left 0 and Right 79 make 80 columns.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

// Bypasses stdio, so text still in stdout's buffer comes out after these bytes unless it was
// flushed first.
void writeOutputNow(const char *bytes, std::size_t count) noexcept {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(count), &written, nullptr);
}

} // namespace ptzhost
