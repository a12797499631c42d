// The keys of the interactive mode, independent of how a terminal or a
// console reports them.
#ifndef PTZHOST_TERMINAL_KEYMAP_H
#define PTZHOST_TERMINAL_KEYMAP_H

namespace ptzhost {

enum class Key {
    none,        // no key came
    other,       // a key without a meaning here
    left, right, up, down,
    zoomTele, zoomWide,
    focusNear, focusFar,
    focusAuto, focusManual,
    recall,      // KeyPress::preset holds 1..6
    store,       // KeyPress::preset holds 1..6
    slower, faster,
    stop,
    quit,        // q
    interrupt,   // Ctrl-C
    command,     // ':' starts a typed command line
};

struct KeyPress {
    Key key = Key::none;
    int preset = 0;
    char text = '\0'; // the character typed, for a typed command line; ESC alone is '\x1b'
};

// The meaning of one typed character. Shift+digit is taken from the US
// layout: ! @ # $ % ^ for 1 to 6.
KeyPress keyForChar(char c) noexcept;

} // namespace ptzhost

#endif
