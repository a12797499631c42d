// JSON as the tools write it: one string literal or one object as text,
// with strings escaped so that any bytes, including invalid UTF-8 from
// files, the command line or the line, give valid JSON.
#ifndef JSONTEXT_JSON_WRITER_H
#define JSONTEXT_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jsontext {

// The JSON string literal for text, quotes included.
// - Valid UTF-8 passes through unchanged: "café" is written as "café".
// - '"' and '\' are escaped; newline, carriage return and tab as \n, \r and
//   \t; the other control characters and DEL as \u00XX (hex in capitals).
// - Each byte that is not part of a valid UTF-8 sequence (a stray
//   continuation byte, a sequence cut short, an overlong form, a surrogate,
//   a code point above U+10FFFF) becomes \uFFFD, the replacement character,
//   one for each byte. It is always written as that escape, so that in the
//   text a replaced byte (\uFFFD) is told apart from a U+FFFD that the text
//   itself held (written as its own three bytes).
// The result is always valid JSON and valid UTF-8.
std::string jsonString(std::string_view text);
// A JSON array of numbers: [2,5], [] for none.
std::string jsonNumbers(const std::vector<std::int64_t> &items);

// One JSON object as text, its members in the order they are added; keys
// and texts are written by jsonString.
class JsonObject {
public:
    JsonObject &add(std::string_view key, std::string_view text);
    JsonObject &add(std::string_view key, const char *text) { return add(key, std::string_view(text)); }
    JsonObject &add(std::string_view key, std::int64_t number);
    JsonObject &addNull(std::string_view key);
    JsonObject &addStrings(std::string_view key, const std::vector<std::string> &items);
    JsonObject &addNumbers(std::string_view key, const std::vector<std::int64_t> &items);
    JsonObject &addRaw(std::string_view key, std::string_view json); // already JSON
    std::string text() const { return "{" + body_ + "}"; }

private:
    void key(std::string_view name);
    std::string body_;
};

} // namespace jsontext

#endif
