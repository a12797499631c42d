/*
 * Works out which camera a --params text would address, so that run.cpp can print a warning before
 * any device opens; the run goes on regardless. The last address parameter in the text is found,
 * its value is read as a number, and the frame header made from that number decides. Nothing is
 * returned when the header names a camera from 1 to 7, or when the text has no complete address
 * parameter.
 */
#include "cli/params_address.h"

#include <cstdint>
#include <cstdio>

namespace ptzhost {
namespace {

bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// As the driver reads it: blanks, a sign, digits up to the first other
// character, modulo 2^32.
std::uint32_t readDecimal(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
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
    // Negation wraps too: '-1' gives 4294967295. A text without digits gives 0.
    return negative ? 0u - number : number;
}

// The value of the last address parameter, if any.
std::optional<std::string_view> lastAddressValue(std::string_view text) {
    std::optional<std::string_view> value;
    for (const std::string_view name : {"name='address'", "name=\"address\""}) {
        for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
            const std::size_t open = text.rfind("<parameter", at);
            const std::size_t start = text.find('>', at);
            const std::size_t end = text.find("</parameter>", start);
            if (open == std::string_view::npos || start == std::string_view::npos ||
                end == std::string_view::npos) {
                continue;
            }
            // The two quote styles are searched one after the other, so a match replaces the kept
            // one only if it lies later in the text. Both views point into the same text, which
            // makes their pointers comparable.
            if (!value || value->data() < text.data() + start) {
                value = text.substr(start + 1, end - start - 1);
            }
        }
    }
    return value;
}

} // namespace

std::optional<std::string> paramsAddressWarning(std::string_view text) {
    const std::optional<std::string_view> value = lastAddressValue(text);
    if (!value) {
        return std::nullopt;
    }
    const std::uint32_t address = readDecimal(*value);
    // The sum is cut to eight bits before the top bit is set: 0 gives 81, 7 gives 88, 15 gives 90,
    // and 256 gives 81 again, hence no warning.
    const auto header = static_cast<std::uint8_t>(0x80u | static_cast<std::uint8_t>(address + 1u));
    const unsigned recipient = header & 0x0Fu;
    if (recipient >= 1 && recipient <= 7 && (header & 0x70u) == 0) {
        return std::nullopt;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(header));
    std::string sees;
    if ((header & 0x70u) != 0) {
        sees = "no camera address: the header is not one a host sends";
    } else if (recipient == 8) {
        sees = "the broadcast to every camera";
    } else {
        sees = "address " + std::to_string(recipient) + ", which no camera has";
    }
    return "--params address " + std::string(*value) + " gives the frame header " + hex +
           ": the camera sees " + sees + " (addresses 1 to 7 are --params address 0 to 6)";
}

} // namespace ptzhost
