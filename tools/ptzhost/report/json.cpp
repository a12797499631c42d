/*
 * Builds JSON text by appending. jsonString quotes one string, using sequenceLength to tell valid
 * UTF-8 from stray bytes, and JsonObject gathers its members in body_ in the order of the calls.
 * Each member starts with key, which writes the comma, name and colon, so a value must follow at
 * once. The list methods format their items first and hand the finished array to addRaw.
 */
#include "report/json.h"

#include "camsim/hex.h"

namespace ptzhost {
namespace {

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the front of text, 0 if the
// first byte does not start one. Overlong forms, surrogates and code points
// above U+10FFFF are invalid.
std::size_t sequenceLength(std::string_view text) {
    // Reads text[0] unchecked, so text must not be empty; jsonString's loop condition guarantees
    // that.
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80; // the range allowed for the second byte
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // The second byte's range shuts out bad code points early: ED A0 80 would be the surrogate
        // U+D800, but A0 is above 9F, so the result is 0.
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Must come before text[1] is read; a sequence cut off by the end of the text counts as
    // invalid.
    if (text.size() < length) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 < low || b1 > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(static_cast<unsigned char>(text[i]))) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const char c = text[0];
        const auto byte = static_cast<unsigned char>(c);
        std::size_t used = 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00" + camsim::hexByte(byte);
            } else if (byte < 0x80) {
                out += c;
            } else if ((used = sequenceLength(text)) > 0) {
                out.append(text.substr(0, used));
            } else {
                out += "\\uFFFD";
                used = 1;
            }
        }
        text.remove_prefix(used);
    }
    return out + "\"";
}

void JsonObject::key(std::string_view name) {
    if (!body_.empty()) {
        body_ += ',';
    }
    body_ += jsonString(name);
    body_ += ':';
}

JsonObject &JsonObject::add(std::string_view name, std::string_view text) {
    key(name);
    body_ += jsonString(text);
    return *this;
}

JsonObject &JsonObject::add(std::string_view name, std::int64_t number) {
    key(name);
    body_ += std::to_string(number);
    return *this;
}

JsonObject &JsonObject::addNull(std::string_view name) {
    key(name);
    body_ += "null";
    return *this;
}

JsonObject &JsonObject::addStrings(std::string_view name, const std::vector<std::string> &items) {
    std::string list;
    for (const std::string &item : items) {
        // An item adds at least its two quotes, so list is empty only before the first one, even
        // when items are empty strings.
        if (!list.empty()) {
            list += ',';
        }
        list += jsonString(item);
    }
    return addRaw(name, "[" + list + "]");
}

JsonObject &JsonObject::addNumbers(std::string_view name, const std::vector<std::int64_t> &items) {
    std::string list;
    for (const std::int64_t item : items) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(item);
    }
    return addRaw(name, "[" + list + "]");
}

JsonObject &JsonObject::addRaw(std::string_view name, std::string_view json) {
    // json goes in unescaped, so it must already be a complete JSON value.
    key(name);
    body_ += json;
    return *this;
}

} // namespace ptzhost
