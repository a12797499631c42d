#include "camsim/state_text.h"

#include "camsim/hex.h"

namespace camsim {
namespace {

std::string presetList(const CameraState &s) {
    std::string list;
    for (std::size_t n = 0; n < s.stored.size(); ++n) {
        if (s.stored[n]) {
            if (!list.empty()) {
                list += ' ';
            }
            list += std::to_string(n);
        }
    }
    return list.empty() ? "none" : list;
}

} // namespace

std::vector<StateField> describeState(const CameraState &s) {
    std::vector<StateField> fields;
    fields.push_back({"pan_tilt", "pan/tilt",
                      "pan " + describePan(s.pan) + " speed " + hexByte(s.panSpeed) + ", tilt " +
                          describeTilt(s.tilt) + " speed " + hexByte(s.tiltSpeed),
                      std::nullopt});
    fields.push_back({"zoom", "zoom", describeLens(s.zoom), std::nullopt});
    fields.push_back({"focus_drive", "focus drive", describeLens(s.focus), std::nullopt});
    fields.push_back({"focus_mode", "focus mode", describeFocusMode(s.focusMode), std::nullopt});
    fields.push_back({"iris_steps", "iris steps", std::to_string(s.irisSteps), s.irisSteps});
    fields.push_back({"presets_stored", "presets stored", presetList(s), std::nullopt});
    fields.push_back({"last_recalled", "last recalled",
                      s.lastRecalled < 0 ? "none" : std::to_string(s.lastRecalled),
                      s.lastRecalled});
    fields.push_back({"recalls", "recalls", std::to_string(s.recalls), s.recalls});
    fields.push_back({"frames_accepted", "frames accepted", std::to_string(s.accepted), s.accepted});
    fields.push_back({"frames_rejected", "frames rejected", std::to_string(s.rejected), s.rejected});
    fields.push_back({"frames_ignored", "frames ignored", std::to_string(s.ignored), s.ignored});
    return fields;
}

} // namespace camsim
