// Builds one JSON object as text, with strings escaped so that any bytes,
// including invalid UTF-8 from files or the line, give valid JSON.
#ifndef PTZHOST_REPORT_JSON_H
#define PTZHOST_REPORT_JSON_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ptzhost {

// The JSON string literal for text, quotes included. Valid UTF-8 passes
// through unchanged; each byte that is not part of a valid UTF-8 sequence
// becomes U+FFFD. Control characters and DEL are written as \uXXXX.
std::string jsonString(std::string_view text);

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

} // namespace ptzhost

#endif
