// The meaning texts of messages and answers: a row's meaning with its
// fields filled in ("pan right speed 0x06"), and an answer's registers.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "visca/catalogue.h"
#include "visca/hex.h"

namespace visca {
namespace {

// Shows the low 16 bits as four digits, 0x4000 as "4000"; higher bits are dropped.
std::string hexWord(std::uint32_t value) {
    return hexByte(static_cast<std::uint8_t>(value >> 8)) + hexByte(static_cast<std::uint8_t>(value & 0xFF));
}

// "-0.50 degrees": a pan or tilt position, signed hundredths of a degree.
std::string degrees(std::int64_t hundredths) {
    // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose magnitude
    // has no signed form.
    const std::uint64_t magnitude =
        hundredths < 0 ? 0u - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
    const std::uint64_t cents = magnitude % 100u;
    // The sign is written apart because whole degrees can be 0: -50 gives 0 and 50, and the minus
    // must still show.
    std::string text = hundredths < 0 ? "-" : "";
    // One-digit cents need a leading zero: -1205 becomes "-12.05", not "-12.5".
    text.append(std::to_string(magnitude / 100u)).append(cents < 10u ? ".0" : ".").append(std::to_string(cents));
    return text.append(" degrees");
}

// "1 left,2 right,3 stop": the name given to value, or the value.
std::string nameIn(std::string_view names, std::uint32_t value) {
    while (!names.empty()) {
        // The last entry has no comma; min turns npos into the length of what is left.
        const std::size_t comma = std::min(names.find(','), names.size());
        const std::string_view entry = names.substr(0, comma);
        const std::size_t space = entry.find(' ');
        unsigned number = 0;
        // Parses only up to the space, so "2 right" yields 2; an entry without a space has no name
        // and is passed over.
        const auto [end, ec] = std::from_chars(entry.data(), entry.data() + std::min(space, entry.size()), number);
        if (ec == std::errc() && number == value && space != std::string_view::npos) {
            return std::string(entry.substr(space + 1));
        }
        names = comma < names.size() ? names.substr(comma + 1) : std::string_view{};
    }
    return std::to_string(value);
}

// The first character is the field's letter, the rest its format. An absent field reads as 0, and
// a format not known here falls through to decimal.
std::string placeholder(std::string_view spec, const Fields &fields) {
    if (spec.empty()) {
        return {};
    }
    const std::uint32_t value = fields.get(spec[0]);
    const std::string_view rest = spec.substr(1);
    if (rest == ":X") {
        return hexByte(static_cast<std::uint8_t>(value & 0xFF));
    }
    if (rest == ":X4") {
        return hexWord(value);
    }
    if (rest == ":s") {
        // Narrowing to 16 bits first brings the sign back: 0xFFCE is shown as -50.
        return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    }
    if (!rest.empty() && rest[0] == '=') {
        return nameIn(rest.substr(1), value);
    }
    return std::to_string(value);
}

std::string fill(std::string_view text, const Fields &fields) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            // With no further complete placeholder the loop ends, and the rest, an unclosed brace
            // included, is copied as it stands.
            break;
        }
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) {
            break;
        }
        out.append(text.substr(at, open - at));
        out += placeholder(text.substr(open + 1, close - open - 1), fields);
        at = close + 1;
    }
    // When the text ends in a placeholder, at equals its size and nothing is added.
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

} // namespace

std::string describe(const Decoded &decoded) {
    if (decoded.fault != FrameFault::none || decoded.row == nullptr) {
        return "not accepted: " + describeFault(decoded.fault);
    }
    return fill(decoded.row->meaning, decoded.fields);
}

std::string valueName(const Row &row, char field, std::uint32_t value) {
    // The closing 0 makes this a C string for find; the three characters before it are the 3
    // skipped below to reach the names.
    const char opening[] = {'{', field, '=', 0};
    const std::size_t at = row.meaning.find(opening);
    // Stays npos when the opening was not found, so one test covers both a missing opening and a
    // missing brace.
    const std::size_t close = at == std::string_view::npos ? at : row.meaning.find('}', at);
    if (close == std::string_view::npos) {
        return std::to_string(value);
    }
    return nameIn(row.meaning.substr(at + 3, close - at - 3), value);
}

std::string_view actionWord(const Row &row) noexcept {
    const std::string_view text = row.meaning;
    // The space matters: the colon inside a placeholder such as {p:X4} has none after it and is
    // not taken for the separator.
    const std::size_t colon = text.find(": ");
    if (colon == std::string_view::npos) {
        return {};
    }
    const std::string_view after = text.substr(colon + 2);
    // "zoom direct: {p:X4}" has a value after the colon, so the word is "direct", the last before
    // it. The result points into the row's text and lives only as long as that does.
    if (!after.empty() && after.front() != '{') {
        return after.substr(0, std::min(after.find(' '), after.size()));
    }
    const std::string_view before = text.substr(0, colon);
    const std::size_t space = before.rfind(' ');
    return space == std::string_view::npos ? before : before.substr(space + 1);
}

std::int64_t registerValue(Register reg, std::uint32_t raw) noexcept {
    if (reg == Register::panPosition || reg == Register::tiltPosition) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    }
    return raw;
}

std::string describeAnswer(const Row &row, const Fields &fields) {
    // The values carry no width, so the answer's pattern decides how many hex digits each gets.
    const PatternFields widths = patternFields(row.answer);
    std::string text;
    for (const Binding &b : row.answers) {
        // Slots of the fixed array that bind no field have letter 0.
        if (b.field == 0) {
            continue;
        }
        unsigned bits = 0;
        for (std::size_t i = 0; i < widths.count; ++i) {
            // A bound letter that the pattern lacks leaves bits at 0 and is shown with two digits.
            bits = widths.items[i].field == b.field ? widths.items[i].bits : bits;
        }
        const std::uint32_t value = fields.get(b.field);
        std::string shown;
        if (b.reg == Register::panPosition || b.reg == Register::tiltPosition) {
            shown = degrees(registerValue(b.reg, value));
        } else if (bits > 8) {
            shown = hexWord(value);
        } else {
            shown = hexByte(static_cast<std::uint8_t>(value));
        }
        text += (text.empty() ? "" : ", ") + std::string(registerInfo(b.reg).name) + " " + shown;
    }
    return text;
}

} // namespace visca
