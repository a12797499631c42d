/*
 * Turns a Line into the text of one JSON object and looks up the tool's own members by key. The
 * fixed members are written in one set order, an optional one without a value is skipped, and the
 * tool's own follow in the order they were added.
 */
#include "record/record_line.h"

#include <cstdio>

#include "jsontext/json_writer.h"

namespace record {
namespace {

// Written as raw digits, so that the whole unsigned range fits, past what a signed 64-bit number
// holds.
void number(jsontext::JsonObject &o, const char *key, std::uint64_t n) { o.addRaw(key, std::to_string(n)); }

} // namespace

// The first member with the key decides: if it holds another kind the answer is nothing, and later
// members are not tried.
std::optional<std::int64_t> Line::number(const std::string &key) const {
    for (const auto &[k, v] : own) {
        if (k == key) {
            if (const auto *n = std::get_if<std::int64_t>(&v)) {
                return *n;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Line::text(const std::string &key) const {
    for (const auto &[k, v] : own) {
        if (k == key) {
            if (const auto *t = std::get_if<std::string>(&v)) {
                return *t;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string writeLine(const Line &line) {
    jsontext::JsonObject o;
    number(o, "time_ms", line.timeMs);
    o.add("direction", line.direction);
    if (line.endpoint) {
        o.add("endpoint", *line.endpoint);
    }
    if (line.controller) {
        o.add("controller", *line.controller);
    }
    if (line.controllerPort) {
        number(o, "controller_port", *line.controllerPort);
    }
    if (line.sequence) {
        number(o, "sequence", *line.sequence);
    }
    if (line.payloadType) {
        o.add("payload_type", *line.payloadType);
    }
    if (line.camera) {
        number(o, "camera", *line.camera);
    }
    o.add("bytes", line.bytes);
    if (line.length) {
        number(o, "length", *line.length);
    }
    if (line.name) {
        o.add("name", *line.name);
    }
    if (line.meaning) {
        o.add("meaning", *line.meaning);
    }
    // Tests for presence, not content: an empty text is still written as "".
    if (line.fault) {
        o.add("fault", *line.fault);
    }
    // Nothing here compares these keys with the fixed ones, and readLine refuses a member given
    // twice.
    for (const auto &[key, value] : line.own) {
        if (const auto *n = std::get_if<std::int64_t>(&value)) {
            o.add(key, *n);
        } else if (const auto *t = std::get_if<std::string>(&value)) {
            o.add(key, *t);
        } else {
            // Raw, so that it is a bare JSON truth and not a quoted string.
            o.addRaw(key, std::get<bool>(value) ? "true" : "false");
        }
    }
    return o.text();
}

std::string payloadTypeText(std::uint16_t type) {
    // Five characters and the ending null: 0x0110 splits into 01 and 10, giving "01 10".
    char text[6];
    std::snprintf(text, sizeof text, "%02X %02X", static_cast<unsigned>(type >> 8), static_cast<unsigned>(type & 0xFFu));
    return text;
}

} // namespace record
