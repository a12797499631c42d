/*
 * Turns the simulated camera's described state into a report record, keeping each field's text and
 * adding a typed value where there is one.
 */
#include "report/camera_state.h"

#include "camsim/state_text.h"

namespace ptzhost {

StateRecord stateRecord(const camsim::CameraState &state) {
    StateRecord record;
    for (const camsim::StateField &f : camsim::describeState(state)) {
        StateField field{f.key, f.label, f.text, StateField::Kind::text, 0, {}};
        if (f.key == "presets_stored") {
            field.kind = StateField::Kind::numbers;
            for (std::size_t n = 0; n < state.stored.size(); ++n) {
                if (state.stored[n]) {
                    // The index is the preset number: flags set at 0 and 5 give the list 0, 5.
                    field.numbers.push_back(static_cast<std::int64_t>(n));
                }
            }
        } else if (f.key == "last_recalled" && state.lastRecalled < 0) {
            // Tested before the general number case, so that a negative marker is not reported as
            // a preset number.
            field.kind = StateField::Kind::nothing;
        } else if (f.number) {
            field.kind = StateField::Kind::number;
            field.number = *f.number;
        }
        record.fields.push_back(std::move(field));
    }
    return record;
}

} // namespace ptzhost
