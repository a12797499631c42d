/*
 * Turns pan, tilt, zoom, focus and iris values into frames queued in the instance's slots, where a
 * newer frame replaces a pending one of its kind. Movement first makes sure of auto focus;
 * movement, focus drive and iris drive all restart the countdown to manual focus.
 */
#include "motion/motion_control.h"

#include "motion/focus_automation.h"
#include "motion/speed_mapping.h"
#include "transport/camera_commands.h"

namespace kovax {
namespace {

// Pan direction: 01 for a negative pan value, 02 for a positive one (right),
// 03 for zero, i.e. directionCode of the reversed sign. A function of its own
// because directionCode(-pan) would overflow at INT32_MIN.
std::uint8_t panDirectionCode(std::int32_t pan) noexcept {
    if (pan < 0) {
        return 1;
    }
    return pan > 0 ? 2 : 3;
}

} // namespace

void movePtz(DriverInstance &instance, std::int32_t pan, std::int32_t tilt,
             std::int32_t zoom) noexcept {
    ensureAutoFocus(instance);
    const std::uint8_t header = headerByte(instance.cameraAddress);

    // The OR is zero only when all four values are. Pan going from 500 to 0 still passes once,
    // through lastPan, and sends direction 3 on both axes.
    if ((instance.lastPan | pan | instance.lastTilt | tilt) != 0) {
        queueFrame(instance, slotPanTilt,
                   panTiltDriveFrame(header, panSpeedCode(pan), tiltSpeedCode(tilt),
                                     panDirectionCode(pan), directionCode(tilt)));
    }
    instance.lastTilt = tilt;
    instance.lastPan = pan;

    if ((instance.lastZoom | zoom) != 0) {
        // Zoom 40 of 80 gives (14 * 120 + 80) / 160 - 7, which is level 4.
        queueFrame(instance, slotZoom,
                   zoomDriveFrame(header, quantizeLevel(zoom, zoomRange, zoomSteps)));
    }
    instance.lastZoom = zoom;

    armAutoFocusTimeout(instance);
}

void driveFocus(DriverInstance &instance, std::int32_t speed) noexcept {
    queueFrame(instance, slotFocusDrive,
               focusDriveFrame(headerByte(instance.cameraAddress),
                               quantizeLevel(speed, focusRange, focusSteps)));
    armAutoFocusTimeout(instance);
}

void driveIris(DriverInstance &instance, std::int32_t value) noexcept {
    queueFrame(instance, slotIris,
               irisFrame(headerByte(instance.cameraAddress),
                         quantizeLevel(value, irisRange, irisSteps)));
    armAutoFocusTimeout(instance);
}

} // namespace kovax
