#include "parameter_text/parameter_reader.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "transport/visca_frames.h"

// An element matches when it reads, character for character, like the scan
// format
//     <parameter name = %*c%64[^'"]%*c >%64[^<]</parameter>%n
// The matcher below follows that format by hand: applying the format at
// every '<' would re-read the rest of the text each time with many C
// libraries, and the text is the host's.

namespace kovax {
namespace {

constexpr std::size_t fieldLimit = 64; // longest name or value, in characters

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *skipSpace(const char *p) noexcept {
    while (isSpace(*p)) {
        ++p;
    }
    return p;
}

// Returns the position after the literal, or null. The terminating NUL never
// equals a literal character, so this stops at the end of the text.
const char *matchLiteral(const char *p, std::string_view literal) noexcept {
    for (const char c : literal) {
        if (*p != c) {
            return nullptr;
        }
        ++p;
    }
    return p;
}

// Length of the run at p, at most fieldLimit characters, that stops at the
// end of the text or before any of the stop characters.
std::size_t fieldLength(const char *p, std::string_view stops) noexcept {
    std::size_t n = 0;
    while (n < fieldLimit && p[n] != '\0' && stops.find(p[n]) == std::string_view::npos) {
        ++n;
    }
    return n;
}

struct ParameterElement {
    std::string_view name;  // 1 to 64 characters
    std::string_view value; // 1 to 64 characters
    const char *end;        // first character after the closing tag
};

bool matchParameterElement(const char *p, ParameterElement &element) noexcept {
    p = matchLiteral(p, "<parameter");
    if (p == nullptr) {
        return false;
    }
    p = matchLiteral(skipSpace(p), "name");
    if (p == nullptr) {
        return false;
    }
    p = matchLiteral(skipSpace(p), "=");
    if (p == nullptr) {
        return false;
    }
    p = skipSpace(p);
    if (*p == '\0') { // the opening quotation mark, whatever it is
        return false;
    }
    ++p;
    const std::size_t nameLength = fieldLength(p, "'\"");
    if (nameLength == 0) {
        return false;
    }
    element.name = {p, nameLength};
    p += nameLength;
    if (*p == '\0') { // the closing quotation mark, or the name's 65th character
        return false;
    }
    p = matchLiteral(skipSpace(p + 1), ">");
    if (p == nullptr) {
        return false;
    }
    const std::size_t valueLength = fieldLength(p, "<");
    if (valueLength == 0) {
        return false;
    }
    element.value = {p, valueLength};
    p = matchLiteral(p + valueLength, "</parameter>");
    if (p == nullptr) {
        return false;
    }
    element.end = p;
    return true;
}

// Leading white space, an optional sign, then digits up to the first
// non-digit, accumulated modulo 2^32. No digits reads as 0.
std::int32_t readDecimal(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - number : number);
}

} // namespace

std::int32_t readCameraAddress(const char *text, std::int32_t fallback) noexcept {
    if (text == nullptr) {
        return fallback;
    }
    std::int32_t address = fallback;
    for (const char *p = std::strchr(text, '<'); p != nullptr; p = std::strchr(p, '<')) {
        ParameterElement element;
        if (matchParameterElement(p, element)) {
            if (element.name == "address") {
                address = readDecimal(element.value);
            }
            p = element.end;
        } else {
            ++p;
        }
    }
    return address;
}

std::uint8_t parameterTextHeaderByte(const char *text) noexcept {
    return headerByte(readCameraAddress(text, defaultCameraAddress));
}

} // namespace kovax
