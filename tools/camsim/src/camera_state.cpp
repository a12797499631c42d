/*
 * Gathers a camera's status, position and settings into one CameraState, a snapshot taken at the
 * camera's current time; advance the camera first if it should show a later moment.
 */
#include "camsim/camera_state.h"

#include "camsim/motion.h"

namespace camsim {

CameraState cameraState(const CameraModel &camera) {
    const CameraStatus &s = camera.status();
    const Position p = camera.position();
    CameraState state;
    state.address = camera.address();
    // Pan and tilt stay in microdegrees, while zoom and focus are cut to whole steps.
    state.pan = p.pan;
    state.tilt = p.tilt;
    state.zoomPosition = wholeSteps(p.zoom);
    state.focusPosition = wholeSteps(p.focus);
    state.panDrive = s.pan;
    state.panSpeed = s.panSpeed;
    state.tiltDrive = s.tilt;
    state.tiltSpeed = s.tiltSpeed;
    state.zoomDrive = s.zoom;
    state.focusDrive = s.focus;
    state.focusMode = camera.focusMode();
    state.irisSteps = camera.irisSteps();
    // Only the numbers are listed, in ascending order: presets 2 and 5 stored give 2, 5.
    for (std::size_t n = 0; n < s.presets.size(); ++n) {
        if (s.presets[n]) {
            state.presetsStored.push_back(static_cast<std::uint8_t>(n));
        }
    }
    state.lastRecalled = s.lastRecalled;
    state.recalls = s.recalls;
    state.busySockets = camera.busySockets();
    state.framesAccepted = s.accepted;
    state.framesRejected = s.rejected;
    state.inquiries = s.inquiries;
    state.standby = camera.standby();
    return state;
}

} // namespace camsim
