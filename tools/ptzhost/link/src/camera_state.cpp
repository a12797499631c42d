/*
 * Turns the simulator's camera state and position into the host's own record types, keeping the
 * fields in the order the simulator lists them.
 */
#include "link/camera_state.h"

#include "camsim/motion.h"
#include "camsim/state_text.h"

namespace ptzhost {

StateRecord stateRecord(const camsim::CameraState &state) {
    StateRecord record;
    // The reference is not const so that each field's strings can be moved into the record.
    for (camsim::StateField &f : camsim::stateFields(state)) {
        record.fields.push_back({std::move(f.key), std::move(f.label), std::move(f.text), std::move(f.json)});
    }
    return record;
}

StateRecord stateRecord(const camsim::CameraModel &camera) { return stateRecord(camsim::cameraState(camera)); }

PointingRecord pointingRecord(std::int64_t timeMs, const camsim::Position &position) {
    // Both operands are cast first: an integer division would drop the fraction of a degree.
    return {timeMs, static_cast<double>(position.pan) / static_cast<double>(camsim::microdegrees),
            static_cast<double>(position.tilt) / static_cast<double>(camsim::microdegrees),
            position.zoom / camsim::stepUnits};
}

} // namespace ptzhost
