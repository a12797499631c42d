/*
 * Makes text and numbers fit for SVG and estimates how wide text will be, without font data.
 * escape and characters step through the text with the same sequenceLength, so a byte that is not
 * valid counts as one character, just as it is written as one replacement character.
 */
#include "report/svg.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ptzhost::svg {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD"; // U+FFFD
constexpr double averageGlyph = 0.62;          // of the font size

// Length of the valid UTF-8 sequence starting at text[i], 0 if invalid.
std::size_t sequenceLength(std::string_view text, std::size_t i) noexcept {
    // Callers keep i below text.size(), as the lead byte is read unchecked.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // Two-byte overlong forms need no test, as the leads C0 and C1 are refused above.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    // U+FFFE and U+FFFF can be encoded, but XML does not allow them as characters.
    const bool nonCharacter = cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF;
    return overlong || surrogate || nonCharacter ? 0 : length;
}

} // namespace

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = sequenceLength(text, i);
        if (length == 0) {
            out += replacement;
            // Moves on by one byte only, so a valid character right after a broken sequence is
            // kept: E2 41 gives the replacement, then "A".
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Quotes are escaped too, so the result also fits inside an attribute value.
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // The only control characters below 0x20 that XML 1.0 allows.
        case '\t':
        case '\n':
        case '\r': out += c; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                out += replacement;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// One decimal at most, and none for whole values: 12.34 gives "12.3" and 12.04 gives "12".
std::string number(double value) {
    double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0"
    }
    char buffer[32];
    if (rounded == std::floor(rounded)) {
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    }
    return buffer;
}

std::size_t characters(std::string_view text) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        i += length == 0 ? 1 : length;
        ++n;
    }
    return n;
}

// Ten characters at size 13 come to 10 * 13 * 0.62 = 80.6, whichever letters they are.
double textWidth(std::string_view text, double fontSize) noexcept {
    return static_cast<double>(characters(text)) * fontSize * averageGlyph;
}

} // namespace ptzhost::svg
