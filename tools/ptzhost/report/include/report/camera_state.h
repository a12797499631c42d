// The simulated camera's state as a record: the camera's own texts for
// people, and typed values for JSON (positions in degrees as numbers, the
// stored presets as numbers, no recalled preset as null).
#ifndef PTZHOST_REPORT_CAMERA_STATE_H
#define PTZHOST_REPORT_CAMERA_STATE_H

#include "camsim/camera_model.h"
#include "report/records.h"

namespace ptzhost {

StateRecord stateRecord(const camsim::CameraModel &camera);

} // namespace ptzhost

#endif
