/*
 * Builds JSON text by appending to strings. Text is escaped in jsonString alone, and each member
 * starts with key(), which writes the comma, the escaped name and the colon before the value
 * follows. addStrings and addNumbers finish their array first and hand it to addRaw, which appends
 * it unchecked.
 */
#include "jsontext/json_writer.h"

#include "jsontext/utf8.h"

namespace jsontext {

std::string jsonString(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "\"";
    while (!text.empty()) {
        const char c = text[0];
        // Compared as unsigned: where char is signed, a byte such as 0xC3 is negative and would
        // pass for a control character.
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
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 0x0F];
            } else if (byte < 0x80) {
                out += c;
            } else if ((used = utf8SequenceLength(text)) > 0) {
                out.append(text.substr(0, used));
            } else {
                out += "\\uFFFD";
                // The length came back as 0; left so, the loop would remove nothing and never end.
                used = 1;
            }
        }
        text.remove_prefix(used);
    }
    return out + "\"";
}

std::string jsonNumbers(const std::vector<std::int64_t> &items) {
    std::string list = "[";
    for (const std::int64_t item : items) {
        if (list.size() > 1) {
            list += ',';
        }
        list += std::to_string(item);
    }
    return list + "]";
}

void JsonObject::key(std::string_view name) {
    // The body is empty only before the first member, which takes no comma.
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
        // Each item adds at least its two quotes, so even an empty first string leaves the list
        // non-empty and the comma is not lost.
        if (!list.empty()) {
            list += ',';
        }
        list += jsonString(item);
    }
    return addRaw(name, "[" + list + "]");
}

JsonObject &JsonObject::addNumbers(std::string_view name, const std::vector<std::int64_t> &items) {
    return addRaw(name, jsonNumbers(items));
}

JsonObject &JsonObject::addRaw(std::string_view name, std::string_view json) {
    key(name);
    body_ += json;
    return *this;
}

} // namespace jsontext
