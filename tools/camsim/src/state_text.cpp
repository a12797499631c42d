/*
 * Turns a CameraState into an ordered list of fields, each with a key, a label, a text for people
 * and a value already written as JSON. Small builders make one field of each kind, and stateFields
 * puts them in the order in which readers see them. describeCamera takes the state from a model
 * first, while jsonMembers joins the keys and JSON values of a finished list.
 */
#include "camsim/state_text.h"

#include "jsontext/json_writer.h"
#include "visca/hex.h"

namespace camsim {
namespace {

using visca::hexByte;

// High byte first: 0x1234 is written as the byte 0x12, then the byte 0x34.
std::string hexWord(std::uint16_t word) {
    return hexByte(static_cast<std::uint8_t>(word >> 8)) + hexByte(static_cast<std::uint8_t>(word & 0xFF));
}

// A plain number reads the same in both forms, so the JSON value needs no quotes.
StateField count(const char *key, const char *label, std::int64_t value) {
    return {key, label, std::to_string(value), std::to_string(value)};
}

StateField degrees(const char *key, const char *label, std::int64_t value) {
    const std::string text = degreesText(value);
    return {key, label, text, text};
}

// A zoom or focus position: hex for people, the number for JSON.
StateField steps(const char *key, const char *label, std::uint16_t value) {
    return {key, label, hexWord(value), std::to_string(value)};
}

StateField words(const char *key, const char *label, const std::string &text) {
    return {key, label, text, jsontext::jsonString(text)};
}

// The text is still empty only before the first number, which is how the separator is left out
// there. With nothing stored the text says "none", while the JSON value is made from the empty
// list.
StateField presets(const std::vector<std::uint8_t> &stored) {
    std::string text;
    std::vector<std::int64_t> numbers;
    for (const std::uint8_t n : stored) {
        text.append(text.empty() ? "" : " ").append(std::to_string(n));
        numbers.push_back(n);
    }
    return {"presets_stored", "presets stored", text.empty() ? "none" : text, jsontext::jsonNumbers(numbers)};
}

// No recall yet is null in JSON, which keeps it apart from a recall of preset 0.
StateField lastRecalled(const std::optional<std::uint8_t> &preset) {
    if (!preset) {
        return {"last_recalled", "last recalled", "none", "null"};
    }
    return count("last_recalled", "last recalled", *preset);
}

std::string panTiltText(const CameraState &s) {
    return "pan " + describePan(s.panDrive) + " speed " + hexByte(s.panSpeed) + ", tilt " +
           describeTilt(s.tiltDrive) + " speed " + hexByte(s.tiltSpeed);
}

} // namespace

// Integer arithmetic throughout: the division truncates toward zero, so what lies beyond the
// hundredths is dropped, not rounded. -17025 hundredths give whole -170 and rest 25, hence
// "-170.25".
std::string degreesText(std::int64_t value) {
    const std::int64_t hundredths = value / (microdegrees / 100);
    const std::int64_t whole = hundredths / 100;
    const std::int64_t rest = hundredths < 0 ? -(hundredths % 100) : hundredths % 100;
    // A whole part of 0 carries no minus sign of its own. -5 hundredths give whole 0 and rest 5,
    // and this sign makes it "-0.05" instead of "0.05".
    const std::string sign = hundredths < 0 && whole == 0 ? "-" : "";
    return sign + std::to_string(whole) + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::vector<StateField> stateFields(const CameraState &s) {
    return {
        count("address", "address", s.address),
        degrees("pan_degrees", "pan (degrees)", s.pan),
        degrees("tilt_degrees", "tilt (degrees)", s.tilt),
        steps("zoom_position", "zoom position", s.zoomPosition),
        steps("focus_position", "focus position", s.focusPosition),
        words("pan_tilt", "pan/tilt", panTiltText(s)),
        words("zoom", "zoom", describeLens(s.zoomDrive)),
        words("focus_drive", "focus drive", describeLens(s.focusDrive)),
        words("focus_mode", "focus mode", describeFocusMode(s.focusMode)),
        count("iris_steps", "iris steps", s.irisSteps),
        presets(s.presetsStored),
        lastRecalled(s.lastRecalled),
        count("recalls", "recalls", s.recalls),
        count("busy_sockets", "busy sockets", s.busySockets),
        count("frames_accepted", "frames accepted", s.framesAccepted),
        count("frames_rejected", "frames rejected", s.framesRejected),
        count("inquiries", "inquiries", s.inquiries),
        words("power", "power", s.standby ? "standby" : "on"),
    };
}

std::vector<StateField> describeCamera(const CameraModel &camera) { return stateFields(cameraState(camera)); }

// Gives bare members without braces or a leading comma, for the caller to set inside an object.
// The json text goes in as it is, so it must already be valid JSON; an empty list gives an empty
// string.
std::string jsonMembers(const std::vector<StateField> &fields) {
    std::string out;
    for (const StateField &f : fields) {
        out.append(out.empty() ? "" : ",").append(jsontext::jsonString(f.key)).append(":").append(f.json);
    }
    return out;
}

} // namespace camsim
