/*
 * Turns one typed character into a KeyPress. A private lookup picks the key and its number, and
 * keyForChar then adds the character itself, even when the lookup found no meaning for it.
 */
#include "terminal/keymap.h"

#include <cstring>

namespace ptzhost {

namespace {

KeyPress meaningOf(char c) noexcept {
    static constexpr char shiftedDigits[] = "!@#$%^";
    if (c >= '1' && c <= '6') {
        return {Key::recall, c - '0'};
    }
    // strchr also matches the string's terminating null, so without this test a zero character
    // would come out as store 7.
    if (c != '\0') {
        if (const char *at = std::strchr(shiftedDigits, c)) {
            // '#' stands at offset 2 and so gives store 3.
            return {Key::store, static_cast<int>(at - shiftedDigits) + 1};
        }
    }
    switch (c) {
    case '+': case '=': return {Key::zoomTele, 0};
    case '-': case '_': return {Key::zoomWide, 0};
    case 'n': return {Key::focusNear, 0};
    case 'f': return {Key::focusFar, 0};
    case 'a': return {Key::focusAuto, 0};
    case 'm': return {Key::focusManual, 0};
    case '[': return {Key::slower, 0};
    case ']': return {Key::faster, 0};
    case ' ': return {Key::stop, 0};
    case 'q': case 'Q': return {Key::quit, 0};
    case '\x03': return {Key::interrupt, 0};
    case ':': return {Key::command, 0};
    default: return {Key::other, 0};
    }
}

} // namespace

KeyPress keyForChar(char c) noexcept {
    KeyPress key = meaningOf(c);
    key.text = c;
    return key;
}

} // namespace ptzhost
