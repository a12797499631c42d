// A camera's state at one moment as plain values: where it points, the
// drives in force, focus, iris, presets, counters and power. The texts for
// people and the JSON are both made from it (camsim/state_text.h).
#ifndef CAMSIM_CAMERA_STATE_H
#define CAMSIM_CAMERA_STATE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "camsim/camera_model.h"
#include "camsim/camera_status.h"

namespace camsim {

struct CameraState {
    std::uint8_t address = 0;              // 1..7, 0 for none
    std::int64_t pan = 0;                  // microdegrees, positive right
    std::int64_t tilt = 0;                 // microdegrees, positive up
    std::uint16_t zoomPosition = 0;        // whole steps, as the inquiry reads it
    std::uint16_t focusPosition = 0;
    PanDirection panDrive = PanDirection::stop;
    std::uint8_t panSpeed = 0;
    TiltDirection tiltDrive = TiltDirection::stop;
    std::uint8_t tiltSpeed = 0;
    LensDrive zoomDrive;
    LensDrive focusDrive;
    FocusMode focusMode = FocusMode::automatic;
    std::int32_t irisSteps = 0;            // up from its reset position
    std::vector<std::uint8_t> presetsStored; // memory numbers, lowest first
    std::optional<std::uint8_t> lastRecalled;
    std::uint32_t recalls = 0;
    std::uint8_t busySockets = 0;
    std::uint32_t framesAccepted = 0;
    std::uint32_t framesRejected = 0;
    std::uint32_t inquiries = 0;
    bool standby = false;
};

// The camera as it stands (move the chain to the moment first).
CameraState cameraState(const CameraModel &camera);

} // namespace camsim

#endif
