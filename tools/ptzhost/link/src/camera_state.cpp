#include "link/camera_state.h"

#include "camsim/motion.h"
#include "camsim/state_text.h"

namespace ptzhost {

StateRecord stateRecord(const camsim::CameraModel &camera) {
    const camsim::CameraStatus &status = camera.status();
    StateRecord record;
    for (const camsim::StateField &f : camsim::describeCamera(camera)) {
        StateField field{f.key, f.label, f.text, StateField::Kind::text, 0, {}};
        if (f.key == "presets_stored") {
            field.kind = StateField::Kind::numbers;
            for (std::size_t n = 0; n < status.presets.size(); ++n) {
                if (status.presets[n]) {
                    field.numbers.push_back(static_cast<std::int64_t>(n));
                }
            }
        } else if (f.key == "last_recalled" && !status.lastRecalled) {
            field.kind = StateField::Kind::nothing;
        } else if (f.decimal) {
            field.kind = StateField::Kind::decimal;
        } else if (f.number) {
            field.kind = StateField::Kind::number;
            field.number = *f.number;
        }
        record.fields.push_back(std::move(field));
    }
    return record;
}

PointingRecord pointingRecord(std::int64_t timeMs, const camsim::Position &position) {
    return {timeMs, static_cast<double>(position.pan) / static_cast<double>(camsim::microdegrees),
            static_cast<double>(position.tilt) / static_cast<double>(camsim::microdegrees),
            position.zoom / camsim::stepUnits};
}

} // namespace ptzhost
