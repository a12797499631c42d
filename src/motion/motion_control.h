// Movement (pan, tilt, zoom), focus drive and iris drive.
#ifndef KOVAX_MOTION_MOTION_CONTROL_H
#define KOVAX_MOTION_MOTION_CONTROL_H

#include <cstdint>

#include "driver/driver_instance.h"

namespace kovax {

// Pan and tilt travel together in one frame, zoom in its own. A frame is
// queued while a value is or was non-zero, so the first call back at zero
// sends exactly one stop.
void movePtz(DriverInstance &instance, std::int32_t pan, std::int32_t tilt,
             std::int32_t zoom) noexcept;

// Signed focus speed, -1000..1000 in seven steps each way.
void driveFocus(DriverInstance &instance, std::int32_t speed) noexcept;

// Only the sign counts: up, down, or 0 for reset.
void driveIris(DriverInstance &instance, std::int32_t value) noexcept;

} // namespace kovax

#endif
