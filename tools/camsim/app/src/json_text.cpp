#include "json_text.h"

namespace camsim::app {

std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string field(const char *key, const std::string &text) {
    return std::string(",\"").append(key).append("\":").append(quoted(text));
}

std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"").append(key).append("\":").append(std::to_string(number));
}

} // namespace camsim::app
