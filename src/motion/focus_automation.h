// Focus-mode automation: movement switches the camera to auto focus, and 50
// ticks after the last movement, focus drive or iris drive the driver
// switches it back to manual focus.
#ifndef KOVAX_MOTION_FOCUS_AUTOMATION_H
#define KOVAX_MOTION_FOCUS_AUTOMATION_H

#include <cstdint>

#include "driver/driver_instance.h"
#include "transport/camera_commands.h"

namespace kovax {

inline constexpr std::int32_t manualFocusDelayMs = 10000; // armed value
inline constexpr std::int32_t tickMs = 200;               // one timer tick

// Inline: these run on every movement, lens drive and tick.

// Queues the auto-focus frame unless auto focus is already commanded.
inline void ensureAutoFocus(DriverInstance &instance) noexcept {
    if (instance.autoFocusOn == 0) {
        setFocusMode(instance, true);
    }
}

// (Re)starts the countdown to manual focus.
inline void armAutoFocusTimeout(DriverInstance &instance) noexcept {
    instance.autoFocusTimeoutMs = manualFocusDelayMs;
}

// Runs once per timer tick, after transmission: counts one tick down and
// queues the manual-focus frame when the countdown runs out.
inline void advanceFocusTimeout(DriverInstance &instance) noexcept {
    if (instance.autoFocusTimeoutMs <= 0) {
        return;
    }
    instance.autoFocusTimeoutMs -= tickMs;
    if (instance.autoFocusTimeoutMs <= 0) {
        setFocusMode(instance, false);
    }
}

} // namespace kovax

#endif
