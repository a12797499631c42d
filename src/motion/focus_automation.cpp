/*
 * Switches to auto focus on demand and back to manual through a per-instance countdown, both by
 * way of setFocusMode.
 */
#include "motion/focus_automation.h"

#include "transport/camera_commands.h"

namespace kovax {

void ensureAutoFocus(DriverInstance &instance) noexcept {
    if (instance.autoFocusOn == 0) {
        setFocusMode(instance, true);
    }
}

void armAutoFocusTimeout(DriverInstance &instance) noexcept {
    instance.autoFocusTimeoutMs = manualFocusDelayMs;
}

void advanceFocusTimeout(DriverInstance &instance) noexcept {
    // Zero means disarmed, so manual focus is queued once per arming.
    if (instance.autoFocusTimeoutMs <= 0) {
        return;
    }
    instance.autoFocusTimeoutMs -= tickMs;
    if (instance.autoFocusTimeoutMs <= 0) {
        setFocusMode(instance, false);
    }
}

} // namespace kovax
