// The simulated camera's motion under the lanes: pan, tilt and zoom
// position over time, each in a panel on its own value scale.
#ifndef PTZHOST_TIMELINE_TIMELINE_MOTION_H
#define PTZHOST_TIMELINE_TIMELINE_MOTION_H

#include <vector>

#include "timeline/timeline.h"
#include "timeline_layout.h"
#include "timeline_writer.h"

namespace ptzhost::timeline {

// The panels from top down, their backgrounds and scales in background and
// their lines in marks; returns their bottom. motion is not empty.
double drawMotion(const std::vector<MotionSample> &motion, const TimeScale &scale, double top, Writer &background,
                  Writer &marks);

} // namespace ptzhost::timeline

#endif
