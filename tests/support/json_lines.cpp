/*
 * Reads a tool's output as one JSON value a line and picks events out of it. The overloads that
 * take text parse all of it again on each call, so a test with several questions can call
 * jsonLines once and pass the result on.
 */
#include "support/json_lines.h"

#include <sstream>

namespace testsupport {

std::vector<Json> jsonLines(const std::string &text) {
    std::vector<Json> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The false turns parse exceptions off: a bad or empty line gives a discarded value,
        // replaced below by null, so result[i] stays line i.
        result.push_back(Json::parse(line, nullptr, false));
        if (result.back().is_discarded()) {
            result.back() = nullptr;
        }
    }
    return result;
}

std::vector<Json> events(const std::vector<Json> &lines, const std::string &event) {
    std::vector<Json> found;
    for (const Json &line : lines) {
        // value() throws on anything but an object, hence the check first.
        if (line.is_object() && line.value("event", "") == event) {
            found.push_back(line);
        }
    }
    return found;
}

std::vector<Json> events(const std::string &text, const std::string &event) {
    return events(jsonLines(text), event);
}

Json lastEvent(const std::string &text, const std::string &event) {
    const std::vector<Json> found = events(text, event);
    return found.empty() ? Json::object() : found.back();
}

Json findEvent(const std::vector<Json> &lines, const std::string &event, const Json &want) {
    for (const Json &line : events(lines, event)) {
        bool all = true;
        // Members beyond those in want are ignored, and an empty want accepts the first event of
        // that name.
        for (const auto &[key, value] : want.items()) {
            all = all && line.contains(key) && line.at(key) == value;
        }
        if (all) {
            return line;
        }
    }
    return nullptr;
}

Json findEvent(const std::string &text, const std::string &event, const Json &want) {
    return findEvent(jsonLines(text), event, want);
}

Json findEventHolding(const std::string &text, const std::string &event, const std::string &key,
                      const std::string &part) {
    for (const Json &line : events(text, event)) {
        // Fetched as Json, so that a missing or non-text member is passed over instead of
        // throwing.
        const Json member = line.value(key, Json());
        if (member.is_string() && member.get<std::string>().find(part) != std::string::npos) {
            return line;
        }
    }
    return nullptr;
}

std::vector<std::string> frameBytes(const std::string &text) {
    std::vector<std::string> bytes;
    for (const Json &frame : events(text, "frame")) {
        bytes.push_back(frame.value("bytes", ""));
    }
    return bytes;
}

} // namespace testsupport
