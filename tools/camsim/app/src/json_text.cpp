#include "json_text.h"

#include "camsim/state_text.h"

namespace camsim::app {

std::string quoted(const std::string &text) { return jsonQuoted(text); }

std::string field(const char *key, const std::string &text) {
    return std::string(",\"").append(key).append("\":").append(quoted(text));
}

std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"").append(key).append("\":").append(std::to_string(number));
}

} // namespace camsim::app
