// What the process tests read in a tool's --json output: one object a line,
// the events among them by their "event" member. The reading is compiled
// once, in json_lines.cpp; a test needs only the type.
#ifndef KOVAX_TESTS_SUPPORT_JSON_LINES_H
#define KOVAX_TESTS_SUPPORT_JSON_LINES_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace testsupport {

using Json = nlohmann::json;

// Every line of text read as JSON; a line that is not JSON becomes a null
// value, so that a test that looks for members there fails on it.
std::vector<Json> jsonLines(const std::string &text);

// The objects whose "event" member is event, in order.
std::vector<Json> events(const std::vector<Json> &lines, const std::string &event);
std::vector<Json> events(const std::string &text, const std::string &event);

// The last object whose "event" member is event; an empty object when there
// is none.
Json lastEvent(const std::string &text, const std::string &event);

// The first object whose "event" member is event and that holds every
// member of want with the same value; null when there is none.
Json findEvent(const std::vector<Json> &lines, const std::string &event, const Json &want = Json::object());
Json findEvent(const std::string &text, const std::string &event, const Json &want = Json::object());

// The first object whose "event" member is event and whose text member key
// holds part (a camsim note's words, say); null when there is none.
Json findEventHolding(const std::string &text, const std::string &event, const std::string &key,
                      const std::string &part);

// The "bytes" of every frame event, in order.
std::vector<std::string> frameBytes(const std::string &text);

} // namespace testsupport

#endif
