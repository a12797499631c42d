/*
 * Prepares text and numbers for an SVG document and estimates how wide text will be. escape and
 * characters both walk a string by jsontext::utf8SequenceLength and step one byte where it returns
 * 0, so a bad byte becomes one replacement character and also counts as one. textWidth multiplies
 * that count by an average glyph width without reading font metrics, so its result is an estimate.
 */
#include "timeline/svg.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "jsontext/utf8.h"

namespace ptzhost::svg {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD"; // U+FFFD
// Ten characters at font size 14 count as 10 * 14 * 0.62 = 86.8 wide.
constexpr double averageGlyph = 0.62;          // of the font size

// U+FFFE and U+FFFF (EF BF BE, EF BF BF) are valid UTF-8 that XML forbids.
bool forbiddenInXml(std::string_view sequence) noexcept {
    return sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
}

} // namespace

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = jsontext::utf8SequenceLength(text.substr(i));
        if (length == 0) {
            out += replacement;
            ++i;
            continue;
        }
        if (length > 1) {
            const std::string_view sequence = text.substr(i, length);
            if (forbiddenInXml(sequence)) {
                out += replacement;
            } else {
                out.append(sequence);
            }
            i += length;
            continue;
        }
        // From here on c is a single ASCII byte; longer sequences were copied whole above.
        ++i;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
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

std::string number(double value) {
    double rounded = std::round(value * 10.0) / 10.0;
    // -0.04 rounds to negative zero, which compares equal to 0.0, so the assignment drops the
    // sign.
    if (rounded == 0.0) {
        rounded = 0.0; // no "-0"
    }
    char buffer[32];
    // 12.04 is written as "12" and 12.06 as "12.1".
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
        const std::size_t length = jsontext::utf8SequenceLength(text.substr(i));
        i += length == 0 ? 1 : length;
        ++n;
    }
    return n;
}

double textWidth(std::string_view text, double fontSize) noexcept {
    return static_cast<double>(characters(text)) * fontSize * averageGlyph;
}

} // namespace ptzhost::svg
