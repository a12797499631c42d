// Where a camera points, as the page draws it: an inquiry's answer, read
// into its fields by the session, in degrees and as a field of view, the
// way camsim's state gives them (camsim/optics.h, camsim/state_text.h).
#ifndef PTZHOST_PANEL_POSITION_VIEW_H
#define PTZHOST_PANEL_POSITION_VIEW_H

#include <optional>
#include <string>

#include "records/records.h"

namespace ptzhost {

// {"event":"position","camera":1,"time_ms":...,"pan_degrees":-12.50,"tilt_degrees":3.00}
// for a pan/tilt position answer, {...,"zoom_position":8192,"field_of_view":
// {"horizontal":9.60,"vertical":7.22}} for a zoom position answer; none for
// any other reply.
std::optional<std::string> positionJson(const ReplyRecord &reply);

// "pan_range":[-170.00,170.00],"tilt_range":[-30.00,90.00]: the range the
// page draws, camsim's camera's.
std::string rangeMembers();

} // namespace ptzhost

#endif
