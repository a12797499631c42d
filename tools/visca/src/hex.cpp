/*
 * Writes bytes as uppercase hex, two digits each with single spaces between them, so 0x81 0x0A
 * becomes "81 0A"; no bytes give an empty string.
 */
#include "visca/hex.h"

namespace visca {

std::string hexByte(std::uint8_t byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0x0F]};
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += hexByte(byte);
    }
    return text;
}

} // namespace visca
