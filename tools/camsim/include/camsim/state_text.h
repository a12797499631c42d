// A camera's state as named fields, each with its text for people and its
// value as JSON, both made from the typed state.
#ifndef CAMSIM_STATE_TEXT_H
#define CAMSIM_STATE_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "camsim/camera_state.h"

namespace camsim {

struct StateField {
    std::string key;   // "pan_tilt", "presets_stored", ...
    std::string label; // "pan/tilt", "presets stored", ...
    std::string text;  // "pan right speed A6, tilt stop speed 28", "2 5", "none"
    std::string json;  // the value as JSON: 83.00, 4096, [2,5], null, "on"
};

// The state's fields in the order people read them: the address, positions
// in degrees and steps, the drives, focus mode, iris, presets, counters and
// power. Positions are numbers in JSON, the stored presets an array, no
// recalled preset null.
std::vector<StateField> stateFields(const CameraState &state);
// The fields of the camera as it stands.
std::vector<StateField> describeCamera(const CameraModel &camera);
// "83.00": hundredths of a degree, rounded towards zero.
std::string degreesText(std::int64_t microdegreesValue);

// The fields as JSON members, `"address":1,"pan_degrees":83.00,...`
// (no braces).
std::string jsonMembers(const std::vector<StateField> &fields);

} // namespace camsim

#endif
