/*
 * Turns the JSON body of a page's request into a PanelCommand, or refuses it with the reason in
 * why. readPanelCommand checks what all routes share, the object, the client and the camera, and
 * then hands the body to the route's reader, which refuses unknown members, reads the values
 * within their limits and makes a script step. Heartbeat and release carry no step, only a kind.
 * Reading stops at the first fault and may leave out partly filled, so out counts only when the
 * result is true.
 */
#include "panel/panel_command.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "script/command.h"

namespace ptzhost {
namespace {

constexpr std::size_t longestClient = 64;
constexpr std::size_t longestLine = 200;

// A member that the route does not take is refused, so that a misspelt
// name does not pass for a 0.
bool onlyMembers(const web::JsonValue &body, std::initializer_list<std::string_view> known, std::string &why) {
    for (const auto &[key, value] : body.members) {
        // client and camera pass on every route because readPanelCommand has read them already; a
        // route need list only its own members, and an empty list allows just these two.
        if (key != "client" && key != "camera" && std::find(known.begin(), known.end(), key) == known.end()) {
            why = "unknown member '" + key + "'";
            return false;
        }
    }
    return true;
}

bool readClient(const web::JsonValue &body, std::string &client, std::string &why) {
    if (!web::stringMember(body, "client", client, why, true)) {
        return false;
    }
    // An empty client passes, since all_of holds over no characters. The ranges are spelt out so
    // that the locale has no say in what a letter is.
    const bool plain = std::all_of(client.begin(), client.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (client.size() > longestClient || !plain) {
        why = "'client' must be at most 64 letters, digits, '-' or '_'";
        return false;
    }
    return true;
}

// The range is symmetric, -most to most: with most 100, both -100 and 100 are taken. most is
// widened to 64 bits before it is negated, and a value within the range fits the 32 bits of out,
// which is written only on success.
bool readInt(const web::JsonValue &body, std::string_view key, std::int32_t most, std::int32_t &out,
             std::string &why) {
    std::int64_t n = 0;
    if (!web::intMember(body, key, -std::int64_t{most}, most, n, why)) {
        return false;
    }
    out = static_cast<std::int32_t>(n);
    return true;
}

bool readCamera(const web::JsonValue &body, const PanelRules &rules, PanelCommand &out, std::string &why) {
    // Camera 1 stands if intMember succeeds without setting a number.
    std::int64_t n = 1;
    if (!web::intMember(body, "camera", 1, rules.cameras, n, why, true)) {
        // Replaces the reason intMember gave with one that fits the run: with three cameras it
        // ends in "1 to 3".
        why = rules.cameras == 1 ? "'camera' must be 1: the run drives one camera"
                                 : "'camera' must be a camera of the run, 1 to " + std::to_string(rules.cameras);
        return false;
    }
    out.camera = static_cast<std::uint8_t>(n);
    return true;
}

// The step of command, as its script line makes it, from the page.
bool call(PanelCommand &out, Command command, const CommandNumbers &numbers = {}) {
    out.kind = PanelCommand::Kind::call;
    out.step = callStep(command, numbers);
    // Set after callStep, whose step would otherwise keep its own line; lineOfPage is what makes
    // callSource answer "web". The constant true lets the readers chain this call after their
    // checks.
    out.step.line = lineOfPage;
    return true;
}

bool readMove(const web::JsonValue &body, PanelCommand &out, std::string &why) {
    CommandNumbers ptz{};
    // The chain stops at the first failure, so why describes that one. The slots of ptz are pan,
    // tilt and zoom, in the order the move command takes them.
    if (!onlyMembers(body, {"camera", "pan", "tilt", "zoom"}, why) ||
        !readInt(body, "pan", DriveLimits::panMost, ptz[0], why) ||
        !readInt(body, "tilt", DriveLimits::tiltMost, ptz[1], why) ||
        !readInt(body, "zoom", DriveLimits::zoomMost, ptz[2], why)) {
        return false;
    }
    return call(out, Command::move, ptz);
}

bool readFocus(const web::JsonValue &body, PanelCommand &out, std::string &why) {
    if (!onlyMembers(body, {"camera", "speed", "mode"}, why)) {
        return false;
    }
    const bool bySpeed = body.find("speed") != nullptr;
    // Equal means both members are present or neither is: the two cases to refuse.
    if (bySpeed == (body.find("mode") != nullptr)) {
        why = "focus takes 'speed' or 'mode', one of them";
        return false;
    }
    if (bySpeed) {
        std::int32_t speed = 0;
        return readInt(body, "speed", DriveLimits::focusMost, speed, why) && call(out, Command::focus, {speed});
    }
    std::string mode;
    // The mode completes a script command's name, so "auto" is looked up as "focus auto". The test
    // below still compares with the two commands allowed, as the lookup may know others; an empty
    // optional equals neither, so command has a value once the test is passed.
    const std::optional<Command> command =
        web::stringMember(body, "mode", mode, why) ? commandNamed("focus " + mode) : std::nullopt;
    if (command != Command::focusAuto && command != Command::focusManual) {
        why = "'mode' must be \"auto\" or \"manual\"";
        return false;
    }
    return call(out, *command);
}

bool readIris(const web::JsonValue &body, PanelCommand &out, std::string &why) {
    std::int32_t value = 0;
    return onlyMembers(body, {"camera", "value"}, why) && readInt(body, "value", DriveLimits::irisMost, value, why) &&
           call(out, Command::iris, {value});
}

bool readPreset(const web::JsonValue &body, const PanelRules &rules, PanelCommand &out, std::string &why) {
    std::string action;
    std::int64_t number = 0;
    if (!onlyMembers(body, {"camera", "action", "number"}, why)) {
        return false;
    }
    // Looked up as in readFocus: "recall" becomes "preset recall". The action is settled before
    // the number is read, so with both wrong the page hears of the action.
    const std::optional<Command> command =
        web::stringMember(body, "action", action, why) ? commandNamed("preset " + action) : std::nullopt;
    if (command != Command::presetRecall && command != Command::presetStore) {
        why = "'action' must be \"recall\" or \"store\"";
        return false;
    }
    // Both bounds come from the run's rules, not from a constant, so the presets accepted follow
    // the driver in use.
    if (!web::intMember(body, "number", rules.presetFirst, rules.presetLast, number, why)) {
        return false;
    }
    return call(out, *command, {static_cast<std::int32_t>(number)});
}

// The script's own parser reads the line, as the interactive mode's typed
// lines: a send or an inquire line, checked as a script line is.
bool readLine(const web::JsonValue &body, const PanelRules &rules, PanelCommand &out, std::string &why) {
    std::string line;
    if (!onlyMembers(body, {"camera", "line"}, why) || !web::stringMember(body, "line", line, why)) {
        return false;
    }
    // Line breaks are refused before parsing, since the parser takes a whole script and would read
    // several lines.
    if (line.size() > longestLine || line.find_first_of("\r\n") != std::string::npos) {
        why = "'line' must be one line of at most 200 characters";
        return false;
    }
    std::vector<std::string> errors;
    ScriptRules scriptRules{rules.presetFirst, rules.presetLast, rules.cameras};
    std::vector<Step> steps = parseScript(line, "line", scriptRules, errors);
    if (!errors.empty()) {
        const std::string &first = errors.front();
        // Only the first error is told, without the prefix that ends at its first ": ", as a place
        // in a script means nothing to the page: "a: b" becomes "b".
        why = first.substr(first.find(": ") + 2);
        return false;
    }
    // The size is tested first, so front is not called when the line gave no step, as a blank one
    // may. Steps of other kinds parse without error and are refused here.
    if (steps.size() != 1 || (steps.front().kind != StepKind::send && steps.front().kind != StepKind::inquire)) {
        why = "expected 'send HEX' or 'inquire NAME'";
        return false;
    }
    out.kind = PanelCommand::Kind::call;
    out.step = std::move(steps.front());
    // Replaces the line number the parser gave, which would make the call look like one from the
    // script.
    out.step.line = lineOfPage;
    return true;
}

} // namespace

bool readPanelCommand(PanelRoute route, const web::JsonValue &body, const PanelRules &rules, PanelCommand &out,
                      std::string &why) {
    // Starts from an empty command, so nothing of an earlier request stays in out when the caller
    // reuses it.
    out = PanelCommand{};
    if (body.kind != web::JsonValue::Kind::object) {
        why = "the body must be a JSON object";
        return false;
    }
    if (!readClient(body, out.client, why) || !readCamera(body, rules, out, why)) {
        return false;
    }
    switch (route) {
    case PanelRoute::move: return readMove(body, out, why);
    case PanelRoute::focus: return readFocus(body, out, why);
    case PanelRoute::iris: return readIris(body, out, why);
    case PanelRoute::preset: return readPreset(body, rules, out, why);
    case PanelRoute::line: return readLine(body, rules, out, why);
    // Neither takes members of its own, so a body with anything beside client and camera is
    // refused.
    case PanelRoute::heartbeat:
    case PanelRoute::release:
        out.kind = route == PanelRoute::heartbeat ? PanelCommand::Kind::heartbeat : PanelCommand::Kind::release;
        return onlyMembers(body, {}, why);
    }
    // Reached only by a route value that no case names, as every case returns.
    return false;
}

} // namespace ptzhost
