// What the process tests read in a tool's --json output: one object a line,
// the events among them by their "event" member.
#ifndef KOVAX_TESTS_SUPPORT_JSON_LINES_H
#define KOVAX_TESTS_SUPPORT_JSON_LINES_H

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

using Json = nlohmann::json;

// Every line of text read as JSON; a line that is not JSON becomes a null
// value, so that a test that looks for members there fails on it.
inline std::vector<Json> jsonLines(const std::string &text) {
    std::vector<Json> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(Json::parse(line, nullptr, false));
        if (result.back().is_discarded()) {
            result.back() = nullptr;
        }
    }
    return result;
}

// The objects whose "event" member is event, in order.
inline std::vector<Json> events(const std::vector<Json> &lines, const std::string &event) {
    std::vector<Json> found;
    for (const Json &line : lines) {
        if (line.is_object() && line.value("event", "") == event) {
            found.push_back(line);
        }
    }
    return found;
}

inline std::vector<Json> events(const std::string &text, const std::string &event) {
    return events(jsonLines(text), event);
}

// The last object whose "event" member is event; an empty object when there
// is none.
inline Json lastEvent(const std::string &text, const std::string &event) {
    const std::vector<Json> found = events(text, event);
    return found.empty() ? Json::object() : found.back();
}

// The first object whose "event" member is event and that holds every
// member of want with the same value; null when there is none.
inline Json findEvent(const std::vector<Json> &lines, const std::string &event, const Json &want = Json::object()) {
    for (const Json &line : events(lines, event)) {
        bool all = true;
        for (const auto &[key, value] : want.items()) {
            all = all && line.contains(key) && line.at(key) == value;
        }
        if (all) {
            return line;
        }
    }
    return nullptr;
}

inline Json findEvent(const std::string &text, const std::string &event, const Json &want = Json::object()) {
    return findEvent(jsonLines(text), event, want);
}

// The "bytes" of every frame event, in order.
inline std::vector<std::string> frameBytes(const std::string &text) {
    std::vector<std::string> bytes;
    for (const Json &frame : events(text, "frame")) {
        bytes.push_back(frame.value("bytes", ""));
    }
    return bytes;
}

} // namespace testsupport

#endif
