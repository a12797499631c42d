// The camera state as named fields, for people and for JSON alike.
#ifndef CAMSIM_STATE_TEXT_H
#define CAMSIM_STATE_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camsim/camera.h"

namespace camsim {

struct StateField {
    std::string key;                    // "pan_tilt", "zoom", ...
    std::string label;                  // "pan/tilt", "zoom", ...
    std::string text;                   // "pan right speed A6, tilt stop speed 28"
    std::optional<std::int64_t> number; // set for counters and steps
};

std::vector<StateField> describeState(const CameraState &state);

} // namespace camsim

#endif
