// The camera state as named fields, for people and for JSON alike.
#ifndef CAMSIM_STATE_TEXT_H
#define CAMSIM_STATE_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camsim/camera_model.h"

namespace camsim {

struct StateField {
    std::string key;                    // "pan_tilt", "zoom", ...
    std::string label;                  // "pan/tilt", "zoom", ...
    std::string text;                   // "pan right speed A6, tilt stop speed 28"
    std::optional<std::int64_t> number; // set for counters and steps
    bool decimal = false;               // text is a decimal number ("83.00")
};

// A camera of the chain: its address, positions in degrees and steps, the
// drives, focus mode, iris, presets, counters and power.
std::vector<StateField> describeCamera(const CameraModel &camera);
// "83.00": hundredths of a degree, rounded towards zero.
std::string degreesText(std::int64_t microdegreesValue);

// The fields as JSON members, `"address":1,"pan_degrees":83.00,...`
// (no braces): numbers as numbers, the preset list as an array, "none" as
// null, the rest as strings.
std::string jsonMembers(const std::vector<StateField> &fields);

} // namespace camsim

#endif
