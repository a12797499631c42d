#include "camsim/state_text.h"

#include "jsontext/json_writer.h"
#include "visca/hex.h"

namespace camsim {
namespace {

using visca::hexByte;

std::string hexWord(std::uint16_t word) {
    return hexByte(static_cast<std::uint8_t>(word >> 8)) + hexByte(static_cast<std::uint8_t>(word & 0xFF));
}

StateField counter(const char *key, const char *label, std::int64_t value) {
    return {key, label, std::to_string(value), value};
}

StateField degrees(const char *key, const char *label, std::int64_t value) {
    return {key, label, degreesText(value), std::nullopt, true};
}

// Numbers as numbers; the preset list as an array; "none" as null.
std::string jsonValue(const StateField &f) {
    if (f.decimal) {
        return f.text;
    }
    if (f.number) {
        return std::to_string(*f.number);
    }
    if (f.key == "presets_stored") {
        std::string list = f.text == "none" ? "" : f.text;
        for (char &c : list) {
            c = c == ' ' ? ',' : c;
        }
        return "[" + list + "]";
    }
    if (f.text == "none") {
        return "null";
    }
    return jsontext::jsonString(f.text);
}

} // namespace

std::string jsonMembers(const std::vector<StateField> &fields) {
    std::string out;
    for (const StateField &f : fields) {
        if (!out.empty()) {
            out += ',';
        }
        out.append("\"").append(f.key).append("\":").append(jsonValue(f));
    }
    return out;
}

std::string degreesText(std::int64_t value) {
    const std::int64_t hundredths = value / (microdegrees / 100);
    const std::int64_t whole = hundredths / 100;
    const std::int64_t rest = hundredths < 0 ? -(hundredths % 100) : hundredths % 100;
    const std::string sign = hundredths < 0 && whole == 0 ? "-" : "";
    return sign + std::to_string(whole) + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::vector<StateField> describeCamera(const CameraModel &camera) {
    const CameraStatus &s = camera.status();
    const Position p = camera.position();
    std::string presets;
    for (std::size_t n = 0; n < s.presets.size(); ++n) {
        if (s.presets[n]) {
            if (!presets.empty()) {
                presets += ' ';
            }
            presets += std::to_string(n);
        }
    }
    std::vector<StateField> fields;
    fields.push_back(counter("address", "address", camera.address()));
    fields.push_back(degrees("pan_degrees", "pan (degrees)", p.pan));
    fields.push_back(degrees("tilt_degrees", "tilt (degrees)", p.tilt));
    fields.push_back({"zoom_position", "zoom position", hexWord(wholeSteps(p.zoom)), wholeSteps(p.zoom)});
    fields.push_back({"focus_position", "focus position", hexWord(wholeSteps(p.focus)), wholeSteps(p.focus)});
    fields.push_back({"pan_tilt", "pan/tilt",
                      "pan " + describePan(s.pan) + " speed " + hexByte(s.panSpeed) + ", tilt " +
                          describeTilt(s.tilt) + " speed " + hexByte(s.tiltSpeed),
                      std::nullopt});
    fields.push_back({"zoom", "zoom", describeLens(s.zoom), std::nullopt});
    fields.push_back({"focus_drive", "focus drive", describeLens(s.focus), std::nullopt});
    fields.push_back({"focus_mode", "focus mode", describeFocusMode(camera.focusMode()), std::nullopt});
    fields.push_back(counter("iris_steps", "iris steps", camera.irisSteps()));
    fields.push_back({"presets_stored", "presets stored", presets.empty() ? "none" : presets, std::nullopt});
    fields.push_back({"last_recalled", "last recalled",
                      s.lastRecalled ? std::to_string(*s.lastRecalled) : "none",
                      s.lastRecalled ? std::optional<std::int64_t>(*s.lastRecalled) : std::nullopt});
    fields.push_back(counter("recalls", "recalls", s.recalls));
    fields.push_back(counter("busy_sockets", "busy sockets", camera.busySockets()));
    fields.push_back(counter("frames_accepted", "frames accepted", s.accepted));
    fields.push_back(counter("frames_rejected", "frames rejected", s.rejected));
    fields.push_back(counter("inquiries", "inquiries", s.inquiries));
    fields.push_back({"power", "power", camera.standby() ? "standby" : "on", std::nullopt});
    return fields;
}

} // namespace camsim
