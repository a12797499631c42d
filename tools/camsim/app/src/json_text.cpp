/*
 * Builds JSON members as text to be strung together; the caller writes the opening brace and a
 * first member itself, since a comma right after the brace is not valid JSON.
 */
#include "json_text.h"

#include "jsontext/json_writer.h"

namespace camsim::app {

std::string field(const char *key, const std::string &text) {
    // The key is copied without escaping; only the text goes through jsonString.
    return std::string(",\"").append(key).append("\":").append(jsontext::jsonString(text));
}

std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"").append(key).append("\":").append(std::to_string(number));
}

std::string controllerFields(const Controller &c) {
    std::string text = field("controller", c.name);
    if (c.port) {
        text += field("controller_port", *c.port);
    }
    if (c.sequence) {
        text += field("sequence", *c.sequence);
    }
    if (c.payloadType) {
        text += field("payload_type", *c.payloadType);
    }
    return text;
}

} // namespace camsim::app
