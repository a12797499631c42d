// Movement (pan, tilt, zoom), focus drive and iris drive.
#ifndef KOVAX_MOTION_MOTION_CONTROL_H
#define KOVAX_MOTION_MOTION_CONTROL_H

#include <cstdint>

#include "driver/driver_instance.h"
#include "motion/focus_automation.h"
#include "motion/speed_mapping.h"
#include "transport/camera_commands.h"

namespace kovax {

// Header-only and inline: each operation builds its frames straight into
// their slots, and focus and iris drive are no calls of their own.

// Pan and tilt travel together in one frame, zoom in its own. A frame is
// queued while a value is or was non-zero, so the first call back at zero
// sends exactly one stop. Always inlined: kovax_movePtz is then this body,
// with no call of its own.
[[gnu::always_inline]] inline void movePtz(DriverInstance &instance, std::int32_t pan, std::int32_t tilt,
                    std::int32_t zoom) noexcept {
    ensureAutoFocus(instance);
    const std::uint8_t header = headerByte(instance.cameraAddress);

    if ((instance.lastPan | pan | instance.lastTilt | tilt) != 0) {
        queueFrame(instance, slotPanTilt,
                   panTiltDriveFrame(header, panSpeedCode(pan), tiltSpeedCode(tilt),
                                     panDirectionCode(pan), directionCode(tilt)));
    }
    instance.lastTilt = tilt;
    instance.lastPan = pan;

    if ((instance.lastZoom | zoom) != 0) {
        queueFrame(instance, slotZoom,
                   zoomDriveFrame(header, quantizeLevel(zoom, zoomRange, zoomSteps)));
    }
    instance.lastZoom = zoom;

    armAutoFocusTimeout(instance);
}

// Signed focus speed, -1000..1000 in seven steps each way.
inline void driveFocus(DriverInstance &instance, std::int32_t speed) noexcept {
    queueFrame(instance, slotFocusDrive,
               focusDriveFrame(headerByte(instance.cameraAddress),
                               quantizeLevel(speed, focusRange, focusSteps)));
    armAutoFocusTimeout(instance);
}

// Only the sign counts: up, down, or 0 for reset.
inline void driveIris(DriverInstance &instance, std::int32_t value) noexcept {
    queueFrame(instance, slotIris,
               irisFrame(headerByte(instance.cameraAddress),
                         quantizeLevel(value, irisRange, irisSteps)));
    armAutoFocusTimeout(instance);
}

} // namespace kovax

#endif
