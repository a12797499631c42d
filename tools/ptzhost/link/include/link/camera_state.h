// The simulated camera as plain records, so that no printer needs to know
// the simulator's types.
#ifndef PTZHOST_LINK_CAMERA_STATE_H
#define PTZHOST_LINK_CAMERA_STATE_H

#include <cstdint>

#include "camsim/camera_model.h"
#include "camsim/camera_state.h"
#include "records/records.h"

namespace ptzhost {

// The camera's state as the camera writes it: each field's text for people
// and its value as JSON (positions in degrees as numbers, the stored
// presets as numbers, no recalled preset as null).
StateRecord stateRecord(const camsim::CameraState &state);
// The state of the camera as it stands.
StateRecord stateRecord(const camsim::CameraModel &camera);

// Where the camera points at timeMs: degrees and whole zoom steps.
PointingRecord pointingRecord(std::int64_t timeMs, const camsim::Position &position);

} // namespace ptzhost

#endif
