// JSON as the web layer reads it: request bodies read by nlohmann/json's
// parser into a JsonValue, with a limit on depth, and the members the pages
// send. The tools write their JSON with jsontext (jsontext/json_writer.h).
#ifndef WEB_JSON_H
#define WEB_JSON_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

struct JsonValue {
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;                                      // a string's value
    std::vector<JsonValue> items;                          // an array's
    std::vector<std::pair<std::string, JsonValue>> members; // an object's, in order

    // Declared here and defaulted in json.cpp: defined inline, clang with
    // libstdc++ would need std::pair<std::string, JsonValue> complete while
    // JsonValue is not yet.
    JsonValue();
    JsonValue(const JsonValue &);
    JsonValue(JsonValue &&) noexcept;
    JsonValue &operator=(const JsonValue &);
    JsonValue &operator=(JsonValue &&) noexcept;
    ~JsonValue();

    // The member named key of an object; nullptr when absent or not an object.
    const JsonValue *find(std::string_view key) const;
};

// Reads one JSON text (RFC 8259) and nothing after it but white space;
// nesting deeper than 32 is refused, and so are strings that are not UTF-8
// (an escaped surrogate must be one of a pair). Nothing, with why ("syntax
// error while parsing object separator - unexpected number literal;
// expected ':' at offset 5"), when it is not JSON. Never throws but
// std::bad_alloc.
std::optional<JsonValue> parseJson(std::string_view text, std::string &why);

// Reads the member key of object as a whole number in [min, max]. False,
// with why ("'pan' must be a whole number from -8000 to 8000"), when it is
// missing, not a number, not whole or out of range. With optional = true a
// missing member leaves out as it is and is not an error.
bool intMember(const JsonValue &object, std::string_view key, std::int64_t min, std::int64_t max,
               std::int64_t &out, std::string &why, bool optional = false);
// The member key as a string; false with why when missing or not a string.
bool stringMember(const JsonValue &object, std::string_view key, std::string &out, std::string &why,
                  bool optional = false);

} // namespace web

#endif
