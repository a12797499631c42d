#include "json_text.h"

#include "jsontext/json_writer.h"

namespace camsim::app {

std::string field(const char *key, const std::string &text) {
    return std::string(",\"").append(key).append("\":").append(jsontext::jsonString(text));
}

std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"").append(key).append("\":").append(std::to_string(number));
}

} // namespace camsim::app
